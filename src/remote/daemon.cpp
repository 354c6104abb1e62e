#include "remote/daemon.h"

#include <cstdio>

#include "encoding/code_table_file.h"
#include "keyer/engine.h"
#include "keyer/keyer_control.h"
#include "keyer/paddle.h"
#include "remote/network_settings.h"
#include "remote/remote_server.h"
#include "settings/apply_settings.h"
#include "settings/ini_file.h"
#include "settings/port_discovery.h"
#include "settings/settings_file.h"

namespace {

constexpr const char* KeyerProgram = "tavok";  // whose settings file the daemon reads
constexpr const char* NullDevice = "null";

// The name a port's binding has in /dev: "ppdev:/dev/parport0" is "parport0".
std::string DeviceName(const std::string& binding) {
  const std::size_t colon = binding.find(':');
  if (colon == std::string::npos) return {};
  const std::size_t slash = binding.rfind('/');
  return binding.substr((slash == std::string::npos || slash < colon ? colon : slash) + 1);
}

}  // namespace

std::optional<DaemonOptions> ParseDaemonOptions(const std::vector<std::string>& arguments,
                                                std::string* error) {
  DaemonOptions options;
  for (std::size_t i = 1; i < arguments.size(); ++i) {
    const std::string& arg = arguments[i];
    if (arg == "--settings" && i + 1 < arguments.size()) {
      options.SettingsPath = arguments[++i];
    } else if (arg.starts_with("--settings=")) {
      options.SettingsPath = arg.substr(11);
    } else {
      *error = "unknown argument \"" + arg + "\"; usage: tavokd [--settings FILE]";
      return std::nullopt;
    }
  }
  return options;
}

std::vector<std::pair<std::string, std::string>> RemoteDeviceChoices(
    const std::vector<FoundDevice>& found) {
  std::vector<std::pair<std::string, std::string>> choices;
  for (const FoundDevice& d : found) {
    if (d.Role != DeviceRole::Port) continue;
    const std::string name = DeviceName(d.Binding);
    if (!name.empty()) choices.emplace_back(name, d.Binding);
  }
  choices.emplace_back(NullDevice, "sim");
  return choices;
}

int RunDaemon(const DaemonOptions& options, DaemonPlatform& platform) {
  const auto report = [&](const std::string& line) {
    if (!line.empty() && platform.Report) platform.Report("tavokd: " + line);
  };
  // Before anything drives a line: a crash from here on releases them.
  DaemonLoop loop;
  loop.InstallSignalHandlers();

  const std::string path =
      options.SettingsPath.empty() ? CurrentSettingsFilePath(KeyerProgram) : options.SettingsPath;
  IniFile ini(path);
  const DeviceBindings bindings = LoadDeviceBindings(ini);
  DiscoverLptPorts(ListPortDevices(platform.ProcRoot, bindings));

  IoSpace io;
  SetKeyerPlatform({&io, platform.Timer, platform.Lock});
  const std::array<std::uint16_t, 2> bases = PortSlotBases(LptControlPort);
  DeviceSet devices(io, bases[0], bases[1], platform.Devices);
  devices.Bind(DeviceSlot::Lpt1, bindings.LPT1);
  devices.Bind(DeviceSlot::Lpt2, bindings.LPT2);
  devices.Bind(DeviceSlot::Speaker, bindings.Speaker);
  for (DeviceSlot slot : {DeviceSlot::Lpt1, DeviceSlot::Lpt2, DeviceSlot::Speaker}) {
    report(devices.Status(slot).Error);
  }

  KeyerInit(1);
  const IniResult loaded = LoadSettings(ini, UserDecimalSeparator());
  report(loaded.Error);
  ApplyPrefsToEngine(Prefs, LptControlPort);
  const CodeTableLoad table = LoadCodeTableFile(platform.CodeTablePath);
  report(table.Error);

  const NetworkSettings network = LoadNetworkSettings(ini);
  const std::vector<std::pair<std::string, std::string>> choices =
      RemoteDeviceChoices(ListDevices(platform.DeviceSources));
  std::vector<std::string> names;
  for (const auto& choice : choices) names.push_back(choice.first);

  RemoteServer server(&loop);
  server.SetDeviceNames(names);
  server.SetDefaults(DefaultsFromEngine());
  int status = 0;
  const RemoteResult started =
      server.Start(network.Address, static_cast<std::uint16_t>(network.Port));
  if (!started.Ok()) {
    report(started.Error);
    status = 1;
  } else {
    report(NetworkAddressWarning(network.Address));
    if (platform.Report) {
      platform.Report("tavokd: keying from " + network.Address + " port " +
                      std::to_string(server.Port()) + ", settings " + path);
    }
    if (platform.Listening) platform.Listening(server.Port());
    const DeviceSlot keyingSlot = Prefs.Port == 1 ? DeviceSlot::Lpt2 : DeviceSlot::Lpt1;
    DaemonLoop::Watch failures;
    failures.Fd = devices.EventFd();
    failures.Due = [&] {
      for (const std::string& message : devices.CheckFailures()) report(message);
    };
    loop.Run(
        [&](const std::string& name) {
          for (const auto& [choice, binding] : choices) {
            if (choice != name) continue;
            devices.Bind(keyingSlot, binding);
            report(devices.Status(keyingSlot).Error);
          }
        },
        failures);
  }
  server.Stop();
  KeyerClose();
  // Only now, with the lines released: standard error may be a pipe that
  // blocks or has gone.
  if (loop.Signal() != 0) report("ending on signal " + std::to_string(loop.Signal()));
  // After KeyerClose: a paddle thread left polling into the end would be a
  // crash. Then the devices close, releasing every line once more.
  PaddleClose();
  SetKeyerPlatform({});
  return status;
}
