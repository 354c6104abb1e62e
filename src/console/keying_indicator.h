// What the main window says, at all times, about the devices it keys: the
// slots the settings use (the keying port; LPT1 too when PTT control is on
// and LPT2 keys, for the PTT line stays on LPT1; the side tone when it is
// on), each as DeviceStatusLine puts it. A plain function of the settings
// and the statuses, so the rule is tested without a widget. UI thread.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "devices/device_set.h"

struct KeyingIndicator {
  // The line shown: the keying port's, or the first failed slot's when
  // another has failed. Empty when there are no devices to speak of.
  std::string Text;
  // One line per slot in use; a failed one carries its whole error and fix.
  std::vector<std::string> Details;
  bool Failed = false;  // a slot in use has an error: shown in red
};

// The slots in use, the keying port first. port is Prefs.Port: 1 keys LPT2,
// anything else LPT1.
std::vector<DeviceSlot> SlotsInUse(int port, bool pttEnabled, bool sideTone);

KeyingIndicator DescribeKeying(
    const std::vector<DeviceSlot>& inUse,
    const std::function<std::optional<DeviceStatus>(DeviceSlot)>& statusOf);
