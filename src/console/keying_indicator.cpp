/*
 * Lists the device slots the settings use and condenses their statuses into one line plus details.
 * DescribeKeying relies on the order SlotsInUse gives, since the first slot with a status supplies
 * the default line.
 */
#include "console/keying_indicator.h"

#include "devices/device_status_line.h"

std::vector<DeviceSlot> SlotsInUse(int port, bool pttEnabled, bool sideTone) {
  std::vector<DeviceSlot> slots;
  slots.push_back(port == 1 ? DeviceSlot::Lpt2 : DeviceSlot::Lpt1);
  // The engine switches PTT on LPT1's data register whichever port keys.
  if (pttEnabled && port == 1) slots.push_back(DeviceSlot::Lpt1);
  if (sideTone) slots.push_back(DeviceSlot::Speaker);
  return slots;
}

KeyingIndicator DescribeKeying(
    const std::vector<DeviceSlot>& inUse,
    const std::function<std::optional<DeviceStatus>(DeviceSlot)>& statusOf) {
  KeyingIndicator indicator;
  for (const DeviceSlot slot : inUse) {
    const std::optional<DeviceStatus> status = statusOf(slot);
    if (!status) continue;
    const std::string line = DeviceStatusLine(slot, *status);
    indicator.Details.push_back(line);
    const bool failed = !status->Error.empty();
    // With statuses fine, failed, failed, the second line replaces the first and the third changes
    // nothing.
    if (indicator.Text.empty() || (failed && !indicator.Failed)) indicator.Text = line;
    indicator.Failed = indicator.Failed || failed;
  }
  return indicator;
}
