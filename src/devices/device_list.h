// The devices the Hardware page offers for each slot: parallel ports
// (/dev/parport*), serial ports (/dev/ttyUSB*, /dev/ttyACM*, /dev/ttyS*),
// ALSA playback devices, and the simulated port and speaker. Devices are
// found by name only; none is opened (/dev/ttyS0 may be the console).
//
// Threads: the UI thread.
#pragma once

#include <string>
#include <vector>

enum class DeviceRole { Port, Speaker };

struct FoundDevice {
  DeviceRole Role;
  std::string Binding;  // the [Devices] value choosing it
  std::string Description;
  bool operator==(const FoundDevice&) const = default;
};

struct DeviceListSources {
  std::string DevDir = "/dev";
  // Where the kernel describes its serial ports: a ttyS whose "type" reads 0
  // has no UART behind it and is left out.
  std::string TtyClassDir = "/sys/class/tty";
  bool Alsa = true;  // ask alsa-lib for its playback devices
};

std::vector<FoundDevice> ListDevices(const DeviceListSources& sources = {});
