#include "remote/daemon.h"

#include <cstdio>

#include "remote/network_front_end.h"
#include "remote/winkeyer_front_end.h"
#include "settings/network_settings.h"
#include "settings/settings_file.h"

namespace {

constexpr const char* KeyerProgram = "tavok";  // whose settings file the daemon reads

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
    } else if (arg == "--winkeyer" && i + 1 < arguments.size() && !arguments[i + 1].empty()) {
      options.WinKeyerLink = arguments[++i];
    } else if (arg.starts_with("--winkeyer=") && arg.size() > 11) {
      options.WinKeyerLink = arg.substr(11);
    } else {
      *error =
          "unknown argument \"" + arg + "\"; usage: tavokd [--settings FILE] [--winkeyer PATH]";
      return std::nullopt;
    }
  }
  return options;
}

int RunDaemon(const DaemonOptions& options, DaemonPlatform& platform) {
  const auto report = [&](const std::string& line) {
    if (!line.empty() && platform.Report) platform.Report("tavokd: " + line);
  };
  // Before anything drives a line: a crash from here on releases them.
  DaemonLoop loop;
  loop.InstallSignalHandlers();

  const SettingsFileStart settingsFile = StartSettingsFile(options.SettingsPath, KeyerProgram);
  for (const std::string& note : settingsFile.Notes) report(note);
  const std::string& path = settingsFile.Path;
  KeyerSessionOptions sessionOptions;
  sessionOptions.SettingsPath = path;
  sessionOptions.ProcRoot = platform.ProcRoot;
  sessionOptions.DeviceSources = platform.DeviceSources;
  sessionOptions.Lock = platform.Lock;
  sessionOptions.Timer = platform.Timer;
  sessionOptions.Devices = platform.Devices;
  sessionOptions.Report = report;
  // Declared first, so they outlive the session that stops them.
  NetworkFrontEnd network(&loop, NetworkFrontEnd::Mode::Always);
  WinKeyerFrontEnd winKeyer(options.WinKeyerLink);
  KeyerSession session(sessionOptions);
  session.Start();
  report(session.LoadCodeTable(platform.CodeTablePath).Error);

  session.AddFrontEnd(network);
  session.AddFrontEnd(winKeyer);
  session.StartFrontEnds();
  int status = 0;
  const NetworkSettings& settings = session.Network();
  // Either failing ends it: the session has reported why.
  if (session.FrontEndStateOf(network.Name())->Error ||
      session.FrontEndStateOf(winKeyer.Name())->Error) {
    status = 1;
  } else {
    report(NetworkAddressWarning(settings.Address));
    if (platform.Report) {
      platform.Report("tavokd: keying from " + settings.Address + " port " +
                      std::to_string(network.Server().Port()) + ", settings " + path);
      if (winKeyer.Port().Running()) {
        platform.Report("tavokd: WinKeyer on " + winKeyer.Port().LinkPath() + " (" +
                        winKeyer.Port().SlavePath() + ")");
      }
    }
    if (platform.Listening) platform.Listening(network.Server().Port());
    DaemonLoop::Watch failures;
    failures.Fd = session.DeviceEventFd();
    // A failure is collected as the devices signal it; a failed device is
    // tried again when its retry is due, and keys again once it answers.
    failures.Due = [&] {
      session.CheckDeviceFailures();
      if (session.DeviceRetryInMs() == 0) session.ReopenDueDevices();
    };
    failures.NextDueMs = [&] { return session.DeviceRetryInMs(); };
    loop.Run(
        [&](const std::string& name) {
          if (const std::optional<std::string> error = session.SelectDevice(name)) report(*error);
        },
        failures);
  }
  // The server stops before KeyerClose; then the paddle thread is joined
  // and the devices close, releasing every line once more.
  session.ShutDown();
  // Only now, with the lines released: standard error may be a pipe that
  // blocks or has gone.
  if (loop.Signal() != 0) report("ending on signal " + std::to_string(loop.Signal()));
  return status;
}
