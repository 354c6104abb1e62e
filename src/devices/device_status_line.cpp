/*
 * Writes one line saying what a slot is using now and, after a dash, what is wrong with it. The
 * device comes from parsing the status's Active text, so a slot that fell back reads as simulated
 * or none even while another device is requested. The error is appended without its slot prefix.
 */
#include "devices/device_status_line.h"

#include <optional>

namespace {

// The error without its leading "LPT1 (serial:/dev/ttyUSB0): " or "LPT1: ",
// which the line says already.
std::string WithoutSlot(DeviceSlot slot, const std::string& error) {
  const std::string name(SlotName(slot));
  if (error.rfind(name + " (", 0) == 0) {
    // Skips the three characters of "): ", so "LPT1 (serial:/dev/ttyUSB0): cannot open" becomes
    // "cannot open". A text that matches neither form is returned whole.
    const std::size_t end = error.find("): ");
    if (end != std::string::npos) return error.substr(end + 3);
  }
  if (error.rfind(name + ": ", 0) == 0) return error.substr(name.size() + 2);
  return error;
}

std::string PortText(const DeviceStatus& status) {
  const std::optional<DeviceBinding> active = ParseBinding(status.Active, DeviceSlot::Lpt1);
  // An Active text that does not parse counts as simulated. The cases that read active without a
  // check are therefore reached only when it holds a value.
  const BindingKind kind = active ? active->Kind : BindingKind::Sim;
  switch (kind) {
    case BindingKind::Ppdev:
      return active->Argument + " (parallel port)";
    case BindingKind::Serial:
      return active->Argument + " (serial DTR/RTS)";
    case BindingKind::Direct:
      return PortAddressText(active->Address) + " (direct I/O)";
    default:
      break;
  }
  // "auto" without error: there was no port to open. With one, the error says why.
  if (status.Requested.Kind == BindingKind::Auto && status.Error.empty()) {
    return "simulated — no parallel port found";
  }
  if (active && !active->Argument.empty()) return "simulated, logging to " + active->Argument;
  return "simulated";
}

std::string SpeakerText(const DeviceStatus& status) {
  const std::optional<DeviceBinding> active = ParseBinding(status.Active, DeviceSlot::Speaker);
  // The same guard as in PortText, with None as the fallback: the cases that use active run only
  // after a successful parse.
  const BindingKind kind = active ? active->Kind : BindingKind::None;
  switch (kind) {
    case BindingKind::Auto:
      return "sound card default";
    case BindingKind::Alsa:
      return "sound card " + (active->Argument.empty() ? "default" : active->Argument);
    case BindingKind::Sim:
      return active->Argument.empty() ? "simulated" : "simulated, logging to " + active->Argument;
    case BindingKind::File:
      return "audio file " + active->Argument;
    case BindingKind::PcSpeaker:
      return "PC speaker";
    default:
      return "none";
  }
}

}  // namespace

std::string DeviceStatusLine(DeviceSlot slot, const DeviceStatus& status) {
  const bool speaker = slot == DeviceSlot::Speaker;
  std::string line = speaker ? "Side tone: " : std::string(SlotName(slot)) + ": ";
  line += speaker ? SpeakerText(status) : PortText(status);
  // A serial port that was missing at binding gives "LPT1: simulated — " and then the reason.
  if (!status.Error.empty()) line += " — " + WithoutSlot(slot, status.Error);
  return line;
}
