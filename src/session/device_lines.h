// One line on what a device slot keys, or sounds the side tone on, and why:
// the device a binding chose and where it was chosen, the one "auto" found,
// or the simulated port (no side tone) and why. A program without a window
// prints one per slot at start, so the operator knows what keys the
// transmitter before anything is sent:
//
//   LPT1 keys serial:/dev/ttyUSB0, chosen on the command line
//   LPT1 keys ppdev:/dev/parport0, found for LPT1=auto
//   LPT2 keys the simulated port: no parallel port found for LPT2=auto
//   LPT1 (serial:/dev/ttyUSB0): cannot open /dev/ttyUSB0: Permission denied;
//     add your user to the group dialout ... Keying the simulated port instead.
//   Speaker sounds no side tone, chosen in /home/op/.config/tavok/tavok.INI
//
// A plain function of the slot's status: any thread.
#pragma once

#include <string>
#include <string_view>

#include "devices/device_set.h"

// chosenBy completes "chosen ..." for a binding other than "auto" ("on the
// command line", "in FILE").
std::string DeviceSlotLine(DeviceSlot slot, const DeviceStatus& status, std::string_view chosenBy);
