/*
 * Keeps the constant table that ties a binding kind to its word, argument rule, discovery
 * placement and open functions, and the lookups that search it. A caller finds an entry by kind or
 * by word and calls its OpenPort or OpenSink pointer with a parsed binding. The functions above
 * the table adapt each backend's own Open to those two signatures and fill in Active, the binding
 * text that tells the caller which device was tried. FormatBinding looks its entry up in this same
 * table through BackendFor.
 */
#include "devices/backend_registry.h"

#include <algorithm>
#include <cctype>
#include <cerrno>

#include "devices/alsa_tone_sink.h"
#include "devices/direct_port.h"
#include "devices/pc_speaker_sink.h"
#include "devices/ppdev_port.h"
#include "devices/serial_port.h"
#include "devices/sim_port.h"
#include "devices/sim_tone_sink.h"

namespace {

const BackendInfo AutoInfo{
    "auto", "Automatic",
    "LPT1 and LPT2: /dev/parport0 and /dev/parport1 when they open, else the simulated port; "
    "the speaker: the sound card's default output"};
const BackendInfo FileInfo{"file", "Audio file",
                           "the side tone written into an audio file (tavok-render only)"};
const BackendInfo NoneInfo{"none", "No side tone", "the speaker stays silent"};

// Errors that mean there is no such device: "auto" then quietly takes the
// simulated port. Any other error (no permission, busy) is worth telling.
bool Absent(int err) {
  // An errno of 0 matches none of these, so a successful open does not count as absent.
  return err == ENOENT || err == ENODEV || err == ENXIO;
}

// Active is the binding in its written-back form, so "SERIAL:/dev/ttyUSB0" is reported as
// "serial:/dev/ttyUSB0"; it is filled in even when the open failed.
PortOpening Opened(PortOpenResult opened, const DeviceBinding& binding) {
  return {std::move(opened), FormatBinding(binding)};
}

PortOpening OpenAutoPort(const DeviceBinding&, const OpenRequest& request) {
  const std::string path = request.Slot == DeviceSlot::Lpt2 ? "/dev/parport1" : "/dev/parport0";
  PortOpening opening;
  // FormatBinding would give back just "auto" here, so the text is built from the device chosen
  // for the slot.
  opening.Active = "ppdev:" + path;
  // Compares text exactly, so OtherPort must have the same "ppdev:PATH" form: with LPT2 bound to
  // ppdev:/dev/parport0, an automatic LPT1 returns here with neither device nor error, which means
  // the simulated port.
  if (request.OtherPort == opening.Active) return opening;  // the other slot's port
  opening.Opened = PpdevBackend::Open(request.Sys, path);
  // Clears the message but leaves Errno as it was: ENOENT ends as no device and no error, while
  // EACCES keeps its message for the operator.
  if (Absent(opening.Opened.Errno)) opening.Opened.Error.clear();
  return opening;
}

PortOpening OpenSimPort(const DeviceBinding& binding, const OpenRequest&) {
  return Opened(SimulatedBackend::Open(SimOptions{binding.Argument}), binding);
}

PortOpening OpenPpdevPort(const DeviceBinding& binding, const OpenRequest& request) {
  return Opened(PpdevBackend::Open(request.Sys, binding.Argument), binding);
}

PortOpening OpenSerialPort(const DeviceBinding& binding, const OpenRequest& request) {
  return Opened(SerialBackend::Open(request.Sys, binding.Argument), binding);
}

PortOpening OpenDirectPort(const DeviceBinding& binding, const OpenRequest& request) {
  return Opened(DirectBackend::Open(request.Sys, binding.Address), binding);
}

// Moves the device into a pointer to the base ToneSink. SinkOpening has no errno field, so a
// failure travels on only as its message.
template <class Sink>
SinkOpening FromResult(OpenResult<Sink> opened, const DeviceBinding& binding) {
  SinkOpening opening;
  opening.Active = FormatBinding(binding);
  opening.Sink = std::move(opened.Device);
  opening.Error = std::move(opened.Error);
  return opening;
}

SinkOpening OpenAlsaSink(const DeviceBinding& binding, const OpenRequest& request) {
  // An "auto" binding carries no argument, so the name is supplied here; a parsed "alsa" already
  // had "default" filled in by ParseBinding.
  const std::string name = binding.Kind == BindingKind::Auto ? "default" : binding.Argument;
  auto opened = AlsaToneSink::Open(name, request.Environment.AlsaConfig);
  SinkOpening opening;
  opening.Active = "alsa:" + name;
  // Must come before the move, which leaves opened.Device null. The raw pointer owns nothing and
  // is valid only while Sink lives; after a failed open both are null.
  opening.Alsa = opened.Device.get();
  opening.Sink = std::move(opened.Device);
  opening.Error = std::move(opened.Error);
  return opening;
}

SinkOpening OpenSimSink(const DeviceBinding& binding, const OpenRequest&) {
  return FromResult(SimToneSink::Open(binding.Argument), binding);
}

SinkOpening OpenFileSink(const DeviceBinding& binding, const OpenRequest& request) {
  // Calling an empty std::function would throw, so a program without a file writer gets an error,
  // with no sink and an empty Active.
  if (!request.Environment.OpenFileSink) {
    SinkOpening refused;
    refused.Error = "audio files are written by tavok-render, not by the keyer";
    return refused;
  }
  return FromResult(request.Environment.OpenFileSink(binding.Argument), binding);
}

SinkOpening OpenPcSpeakerSink(const DeviceBinding& binding, const OpenRequest& request) {
  return FromResult(PcSpeakerSink::Open(request.Sys), binding);
}

SinkOpening OpenNoSink(const DeviceBinding&, const OpenRequest&) {
  // Sink and Error both stay empty: silence was asked for, so it is not reported as a failure.
  SinkOpening none;
  none.Active = "none";
  return none;
}

// "ppdev:/dev/parport0" is "parport0", as a cwdaemon client names it.
std::string DevName(const DeviceBinding& binding) {
  const std::size_t slash = binding.Argument.rfind('/');
  // Without a slash the whole argument is the name; one that ends in a slash gives an empty name,
  // which is not offered.
  return binding.Argument.substr(slash == std::string::npos ? 0 : slash + 1);
}

// Only the plain simulated port, as cwdaemon's "null" device.
std::string NullName(const DeviceBinding& binding) {
  // A simulated port with a log path gives an empty name, so network clients are not offered it.
  return binding.Argument.empty() ? "null" : "";
}

// Order matters beyond the listing: the first entry is what BackendFor falls back to. The
// initializers are positional, so a new field in BackendEntry must be matched in each row, and the
// two neighbouring function columns after PlacedAs are OpenPort, then OpenSink.
constexpr BackendEntry Registry[] = {
    {BindingKind::Auto, &AutoInfo, ArgumentUse::None, nullptr, false,
     PortPlacement::RealOrSimulated, nullptr, OpenAutoPort, OpenAlsaSink, nullptr, nullptr},
    {BindingKind::Ppdev, &PpdevBackend::Description, ArgumentUse::Path, nullptr, true,
     PortPlacement::RealPort, nullptr, OpenPpdevPort, nullptr, ListParallelPorts, DevName},
    {BindingKind::Serial, &SerialBackend::Description, ArgumentUse::Path, nullptr, true,
     PortPlacement::OwnBase, "Serial port", OpenSerialPort, nullptr, ListSerialPorts, DevName},
    {BindingKind::Direct, &DirectBackend::Description, ArgumentUse::Address, nullptr, false,
     PortPlacement::RealPort, nullptr, OpenDirectPort, nullptr, nullptr, nullptr},
    {BindingKind::Alsa, &AlsaToneSink::Description, ArgumentUse::Optional, "default", false,
     PortPlacement::None, nullptr, nullptr, OpenAlsaSink, ListSoundDevices, nullptr},
    {BindingKind::File, &FileInfo, ArgumentUse::Path, nullptr, false, PortPlacement::None, nullptr,
     nullptr, OpenFileSink, nullptr, nullptr},
    {BindingKind::PcSpeaker, &PcSpeakerSink::Description, ArgumentUse::None, nullptr, false,
     PortPlacement::None, nullptr, nullptr, OpenPcSpeakerSink, nullptr, nullptr},
    // After the hardware, so the Hardware page lists it last among the ports
    // and the speakers but for "none".
    {BindingKind::Sim, &SimulatedBackend::Description, ArgumentUse::Optional, nullptr, false,
     PortPlacement::OwnBase, "Simulated port", OpenSimPort, OpenSimSink, ListSimulated, NullName},
    {BindingKind::None, &NoneInfo, ArgumentUse::None, nullptr, false, PortPlacement::None, nullptr,
     nullptr, OpenNoSink, ListNoSpeaker, nullptr},
};

bool SameWord(std::string_view a, std::string_view b) {
  // The size test must come first, since std::equal reads as many characters of b as a has. The
  // casts keep negative char values out of tolower, where they are undefined.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

}  // namespace

std::span<const BackendEntry> BackendRegistry() {
  return Registry;
}

const BackendEntry& BackendFor(BindingKind kind) {
  const auto entry = std::find_if(std::begin(Registry), std::end(Registry),
                                  [kind](const BackendEntry& e) { return e.Kind == kind; });
  // The fallback keeps the returned reference valid even for a value outside the enum.
  return entry != std::end(Registry) ? *entry : Registry[0];
}

const BackendEntry* FindBackend(std::string_view word) {
  const auto entry =
      std::find_if(std::begin(Registry), std::end(Registry),
                   [word](const BackendEntry& e) { return SameWord(e.Info->Kind, word); });
  return entry != std::end(Registry) ? entry : nullptr;
}

std::string KindDescription(std::string_view value) {
  // Cuts at the first colon, so "alsa:hw:0" looks up "alsa"; without a colon find gives npos and
  // substr takes the whole value.
  const BackendEntry* entry = FindBackend(value.substr(0, value.find(':')));
  if (entry == nullptr) return {};
  return std::string(entry->Info->Title) + ": " + entry->Info->Summary;
}
