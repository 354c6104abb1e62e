/*
 * Builds the device listing as one string. ListDevicesText gathers the found devices and the
 * bindings of a settings file, if there is one, and DeviceListing formats what it is given. Both
 * tables are collected before either is written, because they share one column width.
 */
#include "session/device_listing.h"

#include <algorithm>
#include <filesystem>

#include "devices/backend_registry.h"
#include "devices/device_binding.h"
#include "settings/ini_file.h"

namespace {

struct Row {
  std::string Binding;
  std::string Description;
};

// The bindings the list never shows as found devices: those chosen by hand
// only, and "auto".
std::vector<Row> Rows(const std::vector<FoundDevice>& found, DeviceRole role) {
  std::vector<Row> rows;
  for (const FoundDevice& d : found) {
    if (d.Role == role) rows.push_back({d.Binding, d.Description});
  }
  // These fixed rows follow the found devices, so neither table is empty even on a computer where
  // nothing was found.
  if (role == DeviceRole::Port) {
    rows.push_back({"direct:0x378", KindDescription("direct:0x378")});
    rows.push_back({"auto",
                    "LPT1: /dev/parport0 when it opens, LPT2: /dev/parport1; "
                    "else the simulated port"});
  } else {
    rows.push_back({"pcspkr", KindDescription("pcspkr")});
    rows.push_back({"auto", "alsa:default"});
  }
  return rows;
}

void Append(std::string& out, const std::vector<Row>& rows, std::size_t width) {
  for (const Row& row : rows) {
    // width must be no smaller than any binding in rows: the subtraction is unsigned and would
    // wrap to a huge count.
    out +=
        "  " + row.Binding + std::string(width - row.Binding.size(), ' ') + row.Description + "\n";
  }
}

}  // namespace

std::string DeviceListing(const std::vector<FoundDevice>& found,
                          const std::optional<DeviceBindings>& bound,
                          const std::string& settingsPath) {
  const std::vector<Row> ports = Rows(found, DeviceRole::Port);
  const std::vector<Row> speakers = Rows(found, DeviceRole::Speaker);
  std::size_t width = 0;
  for (const auto* rows : {&ports, &speakers}) {
    for (const Row& row : *rows) width = std::max(width, row.Binding.size());
  }
  // Two spaces part the longest binding from its description. The direct:0x378 row alone makes
  // this at least 12 + 2 = 14.
  width += 2;

  std::string out = "Keying ports, for LPT1= and LPT2= in [Devices]:\n";
  Append(out, ports, width);
  out += "Side tone, for Speaker= in [Devices]:\n";
  Append(out, speakers, width);
  if (!bound) {
    out += "No settings file " + settingsPath + ": every key reads auto.\n";
    return out;
  }
  out += "In " + settingsPath + ":\n";
  out += "  " + std::string(Lpt1Key) + "=" + bound->LPT1 + "\n";
  out += "  " + std::string(Lpt2Key) + "=" + bound->LPT2 + "\n";
  out += "  " + std::string(SpeakerKey) + "=" + bound->Speaker + "\n";
  return out;
}

std::string ListDevicesText(const std::string& settingsPath, const DeviceListSources& sources) {
  std::optional<DeviceBindings> bound;
  std::error_code ec;
  // Given an error code, a failed check does not throw; it counts as no file and leaves bound
  // empty.
  if (std::filesystem::is_regular_file(settingsPath, ec)) {
    IniFile ini(settingsPath);
    bound = LoadDeviceBindings(ini);
  }
  return DeviceListing(ListDevices(sources), bound, settingsPath);
}
