// One line, in the operator's words, on what a slot's device is: which
// device it keys or sounds the side tone on, and when that is the simulated
// port, why. The main window shows it at all times; it is a plain function
// of the status, so a program without a window can print the same.
//
//   LPT1: /dev/ttyUSB0 (serial DTR/RTS)
//   LPT1: simulated — no parallel port found
//   LPT2: simulated — cannot open /dev/parport1: Permission denied; add ...
//   Side tone: sound card default
//
// Any thread (formatting allocates).
#pragma once

#include <string>

#include "devices/device_set.h"

std::string DeviceStatusLine(DeviceSlot slot, const DeviceStatus& status);
