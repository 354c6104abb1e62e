#include "settings/port_discovery.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string_view>
#include <system_error>

#include "devices/backend_registry.h"
#include "devices/device_binding.h"

std::array<std::uint16_t, 2> LptControlPort{};

namespace {

constexpr std::array<std::uint16_t, 3> ClassicBases = {0x378, 0x278, 0x3BC};
// Highest base whose three registers still fit in the 16-bit I/O space.
constexpr unsigned MaxBase = 0xFFFD;

struct RealPort {
  int Number;
  std::optional<std::uint16_t> Base;
};

// How a [Devices] value places the slot's port. "none" says the operator
// has no such port: it is not listed. Any other value that does not parse
// leaves the slot on the simulated port, as the devices do.
const BackendEntry& EntryOf(const std::string& value, DeviceSlot slot) {
  if (const std::optional<DeviceBinding> binding = ParseBinding(value, slot)) {
    return BackendFor(binding->Kind);
  }
  const std::optional<DeviceBinding> speakerLike = ParseBinding(value, DeviceSlot::Speaker);
  return BackendFor(speakerLike && speakerLike->Kind == BindingKind::None ? BindingKind::None
                                                                          : BindingKind::Sim);
}

// Whether the binding means the real parallel port of that LPT name.
bool UsesRealPort(const BackendEntry& entry) {
  return entry.Placement == PortPlacement::RealPort ||
         entry.Placement == PortPlacement::RealOrSimulated;
}

// The first number of a base-addr file ("888\t1912\n"), read without blocking.
std::optional<std::uint16_t> ReadBase(const std::filesystem::path& file) {
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return std::nullopt;
  char text[64];
  const ssize_t got = ::read(fd, text, sizeof text);
  ::close(fd);
  if (got <= 0) return std::nullopt;
  const std::string_view content(text, static_cast<std::size_t>(got));
  std::size_t i = content.find_first_not_of(" \t");
  unsigned base = 0;
  std::size_t digits = 0;
  for (; i < content.size() && content[i] >= '0' && content[i] <= '9'; ++i, ++digits) {
    base = base * 10 + static_cast<unsigned>(content[i] - '0');
    if (base > MaxBase) return std::nullopt;
  }
  if (digits == 0) return std::nullopt;
  return static_cast<std::uint16_t>(base);
}

std::vector<RealPort> ReadParports(const std::filesystem::path& folder) {
  std::vector<RealPort> ports;
  std::error_code error;
  for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end;
       it.increment(error)) {
    const std::string name = it->path().filename().string();
    const std::string_view number =
        std::string_view(name).substr(std::min<std::size_t>(7, name.size()));
    if (!name.starts_with("parport") || number.empty() || number.size() > 4 ||
        number.find_first_not_of("0123456789") != std::string_view::npos) {
      continue;
    }
    ports.push_back({std::stoi(std::string(number)), ReadBase(it->path() / "base-addr")});
  }
  std::sort(ports.begin(), ports.end(),
            [](const RealPort& a, const RealPort& b) { return a.Number < b.Number; });
  return ports;
}

// A base for a bound port: its classic one unless a port has it, else the
// first free classic base, else the first free one from 0x400 up (a machine
// with real ports at all three classic bases).
std::uint16_t FreeBase(std::uint16_t preferred, std::set<std::uint16_t>& taken) {
  std::uint16_t base = preferred;
  for (std::uint16_t classic : ClassicBases) {
    if (!taken.contains(base)) break;
    base = classic;
  }
  while (taken.contains(base)) base = static_cast<std::uint16_t>(base < 0x400 ? 0x400 : base + 8);
  taken.insert(base);
  return base;
}

}  // namespace

void PortDeviceList::Add(std::string description, std::optional<std::uint16_t> ioBase) {
  if (devices_.size() < MaxDevices) devices_.push_back({std::move(description), ioBase});
}

std::string PortDeviceList::DeviceDescription(int n) const {
  if (n < 1 || n > DeviceCount()) return "";
  return devices_[static_cast<std::size_t>(n - 1)].Description;
}

std::optional<std::uint16_t> PortDeviceList::IOBase(int n) const {
  if (n < 1 || n > DeviceCount()) return std::nullopt;
  return devices_[static_cast<std::size_t>(n - 1)].IoBase;
}

PortDeviceList ListPortDevices(const std::string& procRoot, const DeviceBindings& bindings) {
  const std::vector<RealPort> real =
      ReadParports(std::filesystem::path(procRoot) / "sys" / "dev" / "parport");
  std::set<std::uint16_t> taken;
  for (const RealPort& port : real) {
    if (port.Base) taken.insert(*port.Base);
  }
  const auto hasReal = [&](int number) {
    return std::any_of(real.begin(), real.end(),
                       [number](const RealPort& p) { return p.Number == number; });
  };

  PortDeviceList list;
  const std::array<const BackendEntry*, 2> entry = {&EntryOf(bindings.LPT1, DeviceSlot::Lpt1),
                                                    &EntryOf(bindings.LPT2, DeviceSlot::Lpt2)};
  for (int lpt = 0; lpt < 2; ++lpt) {
    const BackendEntry& e = *entry[static_cast<std::size_t>(lpt)];
    const std::string name = " (LPT" + std::to_string(lpt + 1) + ")";
    std::string description;
    if (e.Placement == PortPlacement::OwnBase) {
      // The kind's name, not the device's path: a path holding "LPT2" must
      // not claim LPT2.
      description = e.PlacedAs + name;
    } else if (lpt == 0 && e.Placement == PortPlacement::RealOrSimulated && !hasReal(0)) {
      description = BackendFor(BindingKind::Sim).PlacedAs + name;
    } else {
      continue;
    }
    list.Add(description, FreeBase(ClassicBases[static_cast<std::size_t>(lpt)], taken));
  }
  for (const RealPort& port : real) {
    std::string description = "Parallel port parport" + std::to_string(port.Number);
    if (port.Number < 2 && UsesRealPort(*entry[static_cast<std::size_t>(port.Number)])) {
      description += " (LPT" + std::to_string(port.Number + 1) + ")";
    }
    list.Add(description, port.Base);
  }
  return list;
}

void DiscoverLptPorts(const PortDeviceList& devices) {
  LptControlPort = {0, 0};
  for (int n = 1; n <= devices.DeviceCount(); ++n) {
    const std::string description = devices.DeviceDescription(n);
    const std::optional<std::uint16_t> base = devices.IOBase(n);
    if (!base) continue;
    if (description.find("LPT1") != std::string::npos) {
      LptControlPort[0] = static_cast<std::uint16_t>(*base + 2);
    }
    if (description.find("LPT2") != std::string::npos) {
      LptControlPort[1] = static_cast<std::uint16_t>(*base + 2);
    }
  }
}
