#include "session/device_lines.h"

#include "devices/device_status_line.h"

std::string DeviceSlotLine(DeviceSlot slot, const DeviceStatus& status, std::string_view chosenBy) {
  // What it keys in the window's words; an error, or "auto" without a port,
  // says why already.
  std::string line = DeviceStatusLine(slot, status);
  if (!status.Error.empty()) return line;
  if (status.Requested.Kind == BindingKind::Auto) {
    if (slot != DeviceSlot::Speaker && status.Active == "sim") return line;
    return line + ", found for " + std::string(SlotName(slot)) + "=auto";
  }
  return line + ", chosen " + std::string(chosenBy);
}
