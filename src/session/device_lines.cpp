#include "session/device_lines.h"

#include <optional>

namespace {

// "the simulated port" for sim, "the simulated port, logging to PATH" for
// sim:PATH, else the binding as [Devices] writes it.
std::string Keyed(const std::string& active) {
  const std::optional<DeviceBinding> binding = ParseBinding(active, DeviceSlot::Lpt1);
  if (!binding || binding->Kind != BindingKind::Sim) return active;
  if (binding->Argument.empty()) return "the simulated port";
  return "the simulated port, logging to " + binding->Argument;
}

}  // namespace

std::string DeviceSlotLine(DeviceSlot slot, const DeviceStatus& status, std::string_view chosenBy) {
  // The device set's error names the slot, the device, the reason, the fix
  // and what the slot does instead.
  if (!status.Error.empty()) return status.Error;
  const std::string name(SlotName(slot));
  const bool automatic = status.Requested.Kind == BindingKind::Auto;
  const std::string why =
      automatic ? "found for " + name + "=auto" : "chosen " + std::string(chosenBy);
  if (slot == DeviceSlot::Speaker) {
    if (status.Active == "none") {
      return name + " sounds no side tone" + (automatic ? ": none found" : ", " + why);
    }
    return name + " sounds the side tone on " + Keyed(status.Active) + ", " + why;
  }
  if (automatic && status.Active == "sim") {
    return name + " keys the simulated port: no parallel port found for " + name + "=auto";
  }
  return name + " keys " + Keyed(status.Active) + ", " + why;
}
