// One line on what a device slot keys, or sounds the side tone on, and why:
// the device a binding chose and where it was chosen, the one "auto" found,
// or the simulated port (no side tone) and why. What it keys is said in the
// window's words (DeviceStatusLine). A program without a window prints one
// per slot at start, so the operator knows what keys the transmitter before
// anything is sent:
//
//   LPT1: /dev/ttyUSB0 (serial DTR/RTS), chosen on the command line
//   LPT1: /dev/parport0 (parallel port), found for LPT1=auto
//   LPT2: simulated — no parallel port found
//   LPT1: simulated — cannot open /dev/ttyUSB0: Permission denied; add your
//     user to the group dialout ... Keying the simulated port instead.
//   Side tone: none, chosen in /home/op/.config/tavok/tavok.INI
//
// A plain function of the slot's status: any thread.
#pragma once

#include <string>
#include <string_view>

#include "devices/device_set.h"

// chosenBy completes "chosen ..." for a binding other than "auto" ("on the
// command line", "in FILE").
std::string DeviceSlotLine(DeviceSlot slot, const DeviceStatus& status, std::string_view chosenBy);
