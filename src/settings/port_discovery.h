// Finds the I/O addresses of LPT1 and LPT2, once, at start-up.
//
// PortDeviceList stands in for the system's record of its port devices: the
// parallel ports the kernel knows (parport0 is LPT1, parport1 LPT2) and the
// ports that [Devices] binds to a serial adapter or to the simulated port.
// Each port that serves LPT1 or LPT2 has a description ending in "(LPT1)" or
// "(LPT2)" and its I/O base, which is where the keyer's I/O space maps it.
//
// Threads: the UI thread.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "settings/settings_file.h"

// The control register (I/O base + 2) of LPT1 and LPT2; 0 for a port not
// found. The status register is the entry minus 1.
extern std::array<std::uint16_t, 2> LptControlPort;

class PortDeviceList {
 public:
  static constexpr int MaxDevices = 16;

  // Appends a device; ignored once MaxDevices are listed.
  void Add(std::string description, std::optional<std::uint16_t> ioBase);

  std::uint16_t DeviceCount() const { return static_cast<std::uint16_t>(devices_.size()); }
  // For n from 1 to DeviceCount: the description, empty for any other n.
  std::string DeviceDescription(int n) const;
  // The first address of the device's first I/O range; nothing when it has
  // none or for n out of range.
  std::optional<std::uint16_t> IOBase(int n) const;

 private:
  struct Device {
    std::string Description;
    std::optional<std::uint16_t> IoBase;
  };
  std::vector<Device> devices_;
};

// The port devices of this machine. procRoot stands for /proc: each
// <procRoot>/sys/dev/parport/parportN/base-addr gives parportN's base as its
// first number. Then, for LPT1 and LPT2 in turn:
// - bound to "serial:DEVICE", "sim" or "sim:PATH": a serial or simulated port
//   at the classic base (0x378 for LPT1, 0x278 for LPT2), or, when a real port
//   has it, the first free of 0x378, 0x278, 0x3BC (then of 0x400 up);
// - LPT1 left "auto" with no parport0: the simulated port, placed the same way,
//   so the keyer works with no hardware at all;
// - "none": no port;
// - anything else ("auto", "ppdev:", "direct:"): the real parport0 or parport1.
// The bound and simulated ports come first, so that many real ports never
// crowd them out of the 16.
PortDeviceList ListPortDevices(const std::string& procRoot, const DeviceBindings& bindings);

// Fills LptControlPort from the devices, in order: a description containing
// "LPT1" (case-sensitive) with an I/O base sets LPT1's entry to base + 2,
// independently "LPT2" LPT2's; a later match overwrites an earlier one.
void DiscoverLptPorts(const PortDeviceList& devices);
