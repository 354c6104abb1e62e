/*
 * Collects the devices an operator can choose from, each as a binding text and a description.
 * ListDevices passes one output vector through the finders of the backend registry, and each
 * finder appends to it. The port finders match names in the device directory and sort them by
 * number, while the sound finder asks alsa-lib for its hints. The directories come from
 * DeviceListSources, so the port finders can be pointed at another tree.
 */
#include "devices/device_list.h"

#include <alsa/asoundlib.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string_view>

#include "devices/backend_registry.h"

namespace {

struct SerialPrefix {
  std::string_view Prefix;
  std::string_view Description;
};

// The order here is the order in the list: USB adapters come before built-in ports.
constexpr SerialPrefix SerialPrefixes[] = {
    {"ttyUSB", "USB serial adapter"},
    {"ttyACM", "USB modem-class serial port"},
    {"ttyS", "serial port"},
};

// "ttyS2" before "ttyS10".
bool NaturalLess(const std::string& a, const std::string& b) {
  // Splits a name into its stem and its trailing number: "ttyS10" gives ("ttyS", 10) and sorts
  // after ("ttyS", 2), where plain text order would put it first. A name without digits gets -1
  // and so precedes number 0.
  const auto split = [](const std::string& s) {
    std::size_t i = s.size();
    while (i > 0 && std::isdigit(static_cast<unsigned char>(s[i - 1]))) --i;
    const std::string digits = s.substr(i);
    return std::make_pair(s.substr(0, i), digits.empty() ? -1L : std::stol(digits));
  };
  return split(a) < split(b);
}

// Requires at least one digit and nothing but digits after the prefix: "ttyS0" passes for "ttyS",
// while "ttyS" and "ttyS0x" do not.
bool NumberedAfter(const std::string& name, std::string_view prefix) {
  return name.size() > prefix.size() && name.compare(0, prefix.size(), prefix) == 0 &&
         std::all_of(name.begin() + static_cast<long>(prefix.size()), name.end(),
                     [](char c) { return std::isdigit(static_cast<unsigned char>(c)); });
}

std::vector<std::string> Names(const std::string& dir, std::string_view prefix) {
  std::vector<std::string> names;
  std::error_code ec;
  // With the error code given, a directory that cannot be opened yields no entries instead of an
  // exception, so the result is empty.
  for (const auto& entry : std::filesystem::directory_iterator(dir, ec)) {
    std::string name = entry.path().filename().string();
    if (NumberedAfter(name, prefix)) names.push_back(std::move(name));
  }
  std::sort(names.begin(), names.end(), NaturalLess);
  return names;
}

// Just a readable 0 rules a port out. If the type file is missing or holds no number, the port
// stays in the list.
bool HasUart(const DeviceListSources& sources, const std::string& name) {
  std::ifstream type(sources.TtyClassDir + "/" + name + "/type");
  int value = -1;
  return !(type >> value) || value != 0;
}

std::string OneLine(std::string text) {
  std::replace(text.begin(), text.end(), '\n', ' ');
  return text;
}

}  // namespace

std::vector<FoundDevice> ListDevices(const DeviceListSources& sources) {
  std::vector<FoundDevice> out;
  for (const BackendEntry& entry : BackendRegistry()) {
    if (entry.List != nullptr) entry.List(sources, out);
  }
  return out;
}

void ListParallelPorts(const DeviceListSources& sources, std::vector<FoundDevice>& out) {
  for (const std::string& name : Names(sources.DevDir, "parport")) {
    const std::string path = sources.DevDir + "/" + name;
    out.push_back({DeviceRole::Port, "ppdev:" + path, "Parallel port " + path});
  }
}

void ListSerialPorts(const DeviceListSources& sources, std::vector<FoundDevice>& out) {
  for (const SerialPrefix& serial : SerialPrefixes) {
    for (const std::string& name : Names(sources.DevDir, serial.Prefix)) {
      if (serial.Prefix == "ttyS" && !HasUart(sources, name)) continue;
      const std::string path = sources.DevDir + "/" + name;
      out.push_back({DeviceRole::Port, "serial:" + path,
                     "Modem lines of " + std::string(serial.Description) + " " + path});
    }
  }
}

void ListSoundDevices(const DeviceListSources& sources, std::vector<FoundDevice>& out) {
  if (!sources.Alsa) return;
  // Added before alsa-lib is asked, so the default output is offered even if the hint call fails.
  // The loop skips the hint named "default" to keep it from appearing twice.
  out.push_back({DeviceRole::Speaker, "alsa:default", "Sound card: the system's default output"});
  void** hints = nullptr;
  if (snd_device_name_hint(-1, "pcm", &hints) < 0) return;
  for (void** hint = hints; *hint != nullptr; ++hint) {
    // alsa-lib allocates each hint string for the caller, hence the three frees at the end of each
    // pass. A hint that is absent comes back null, which free accepts.
    char* name = snd_device_name_get_hint(*hint, "NAME");
    char* description = snd_device_name_get_hint(*hint, "DESC");
    char* direction = snd_device_name_get_hint(*hint, "IOID");  // null: both ways
    const bool playback = direction == nullptr || std::string_view(direction) == "Output";
    if (name != nullptr && playback && std::string_view(name) != "default") {
      out.push_back({DeviceRole::Speaker, std::string("alsa:") + name,
                     "Sound card: " + OneLine(description ? description : name)});
    }
    std::free(name);
    std::free(description);
    std::free(direction);
  }
  snd_device_name_free_hint(hints);
}

void ListSimulated(const DeviceListSources&, std::vector<FoundDevice>& out) {
  out.push_back({DeviceRole::Port, "sim", "Simulated port (no hardware)"});
  out.push_back({DeviceRole::Speaker, "sim", "Simulated speaker (no sound)"});
}

void ListNoSpeaker(const DeviceListSources&, std::vector<FoundDevice>& out) {
  out.push_back({DeviceRole::Speaker, "none", "No side tone"});
}
