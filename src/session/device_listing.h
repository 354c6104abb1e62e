// The text of `--list-devices`: what this computer could key and sound the
// side tone on, each with the [Devices] value that chooses it, and the
// bindings a settings file holds now. Devices are found by name only; none is
// opened (opening a parallel port claims it, and /dev/ttyS0 may be the
// console). Shared by the window's program and the headless daemon, so both
// print the same list.
//
// Threads: any; ListDevicesText reads /dev, /sys and the settings file.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "devices/device_list.h"
#include "settings/settings_file.h"

// The listing of found, then the bindings: those of the file at settingsPath
// when bound is given, or a line saying that file does not exist (every key
// then reads "auto").
std::string DeviceListing(const std::vector<FoundDevice>& found,
                          const std::optional<DeviceBindings>& bound,
                          const std::string& settingsPath);

// Lists the devices the sources offer and reads the [Devices] section of the
// settings file at settingsPath, when there is one; nothing is written.
std::string ListDevicesText(const std::string& settingsPath, const DeviceListSources& sources = {});
