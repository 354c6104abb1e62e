// The devices the Hardware page offers for each slot: parallel ports
// (/dev/parport*), serial ports (/dev/ttyUSB*, /dev/ttyACM*, /dev/ttyS*),
// ALSA playback devices, and the simulated port and speaker. Devices are
// found by name only; none is opened (/dev/ttyS0 may be the console).
// ListDevices asks each kind of the backend registry for its own, in the
// registry's order; the finders of each kind are below.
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

// The finders of each kind, appending to out.
void ListParallelPorts(const DeviceListSources& sources, std::vector<FoundDevice>& out);
void ListSerialPorts(const DeviceListSources& sources, std::vector<FoundDevice>& out);
void ListSoundDevices(const DeviceListSources& sources, std::vector<FoundDevice>& out);
void ListSimulated(const DeviceListSources& sources, std::vector<FoundDevice>& out);
void ListNoSpeaker(const DeviceListSources& sources, std::vector<FoundDevice>& out);
