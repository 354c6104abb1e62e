#include "remote/daemon.h"

#include <cstdio>
#include <ctime>
#include <mutex>

#include "remote/network_front_end.h"
#include "remote/winkeyer_front_end.h"
#include "session/device_listing.h"
#include "settings/network_settings.h"
#include "settings/settings_file.h"

namespace {

constexpr const char* KeyerProgram = "tavok";  // whose settings file the daemon reads

// "15:21:10.123", local time.
std::string TimeOfDay(std::chrono::system_clock::time_point when) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(when);
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                      when - std::chrono::system_clock::from_time_t(seconds))
                      .count();
  std::tm local{};
  localtime_r(&seconds, &local);
  char text[32];
  std::snprintf(text, sizeof text, "%02d:%02d:%02d.%03d", local.tm_hour, local.tm_min, local.tm_sec,
                static_cast<int>(ms < 0 ? 0 : ms));
  return text;
}

}  // namespace

int RunDaemon(const DaemonOptions& options, DaemonPlatform& platform) {
  const auto print = [&](const std::string& text) {
    if (platform.Print) platform.Print(text);
  };
  switch (options.Action) {
    case DaemonAction::Help:
      print(DaemonUsage());
      return 0;
    case DaemonAction::Version:
      print(DaemonVersionLine() + "\n");
      return 0;
    case DaemonAction::ListDevices:
      // Nothing is opened, and no settings file is made or cleaned.
      print(ListDevicesText(options.SettingsPath.empty() ? CurrentSettingsFilePath(KeyerProgram)
                                                         : options.SettingsPath,
                            platform.DeviceSources));
      return 0;
    case DaemonAction::Run:
      break;
  }
  // One line at a time: with --verbose the server's thread reports too.
  std::mutex reporting;
  const auto report = [&](const std::string& line) {
    if (line.empty() || !platform.Report) return;
    std::lock_guard lock(reporting);
    platform.Report("tavokd: " + line);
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
  sessionOptions.BindingOverrides = options.Devices;
  sessionOptions.SysDir = platform.SysDir;
  sessionOptions.ReportDeviceLines = true;
  sessionOptions.Report = report;
  NetworkFrontEnd::RunOptions run;
  run.Port = options.Port;
  run.Address = options.Address;
  if (options.Verbose) {
    // On the server's thread; standard error takes one whole line at a time.
    run.Log = [&platform, report](const std::string& line) {
      const auto now = platform.WallClock ? platform.WallClock() : std::chrono::system_clock::now();
      report(TimeOfDay(now) + " " + line);
    };
  }
  // Declared first, so they outlive the session that stops them.
  NetworkFrontEnd network(&loop, NetworkFrontEnd::Mode::Always, run);
  WinKeyerFrontEnd winKeyer(options.WinKeyerLink);
  KeyerSession session(sessionOptions);
  session.StartKeyer();
  // This run's speed over the file's, never saved: ESC 0 returns to it.
  if (options.Wpm) Prefs.Speed = *options.Wpm;
  session.ApplySettings();
  report(session.LoadCodeTable(platform.CodeTablePath).Error);

  session.AddFrontEnd(network);
  session.AddFrontEnd(winKeyer);
  session.StartFrontEnds();
  int status = 0;
  // Either failing ends it: the session has reported why.
  if (session.FrontEndStateOf(network.Name())->Error ||
      session.FrontEndStateOf(winKeyer.Name())->Error) {
    status = 1;
  } else {
    const std::string& address = network.Server().Address();
    report(NetworkAddressWarning(address));
    report("keying from " + address + " port " + std::to_string(network.Server().Port()) +
           ", settings " + path);
    if (winKeyer.Port().Running()) {
      report("WinKeyer on " + winKeyer.Port().LinkPath() + " (" + winKeyer.Port().SlavePath() +
             ")");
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
          // What a client's choice did, said as at start.
          const std::optional<std::string> error = session.SelectDevice(name);
          if (error) report(error->empty() ? session.DeviceLine(session.KeyingSlot()) : *error);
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
