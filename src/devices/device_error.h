// Error texts for devices that cannot be opened or that fail while in use:
// the operation, the device, strerror and what the operator can do about it.
// UI thread (formatting allocates).
#pragma once

#include <string>
#include <string_view>

// The fix for errno err on a device of kind ("ppdev", "serial", "direct",
// "pcspkr", "alsa", "sim"), or an empty string when there is no advice. It
// may hold "{device}", which DeviceErrorText replaces with the device.
std::string_view DeviceErrorFix(std::string_view kind, int err);

// "<operation> <device>: <strerror>; <fix>", for example "cannot open
// /dev/ttyUSB0: Permission denied; add your user to the group dialout ...".
std::string DeviceErrorText(std::string_view kind, std::string_view operation,
                            std::string_view device, int err);
