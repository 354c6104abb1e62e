// tavokd: Tavok's engine, devices and network keying without a window, for a
// computer beside the radio. It reads the keyer's own settings file (the
// keyer's sections, [Devices] and [Network]) and the code-table file, starts
// the engine and the devices as the keyer does, and serves the cwdaemon
// protocol on [Network]'s address and port, until a client sends ESC 5 or
// the process gets SIGINT, SIGTERM or SIGHUP; then it stops the server and
// releases the lines (KeyerClose) before the devices close. Every other way
// out releases them too (DaemonLoop, platform/exit_guard.h).
//
// It serves whatever [Network] Enabled says: running tavokd is the choice to
// key from the network. The address rule holds as in the window: loopback
// unless the settings name another, with the warning printed. It serves the
// WinKeyer port too when [WinKeyer] Enabled says so, or at the path
// --winkeyer names for this run, and says where its link is.
//
// Threads: RunDaemon on the main thread.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "devices/device_list.h"
#include "devices/device_set.h"
#include "keyer/engine.h"
#include "remote/daemon_loop.h"
#include "session/keyer_session.h"

struct DaemonOptions {
  std::string SettingsPath;  // --settings FILE; empty: the keyer's own file
  // --winkeyer PATH: the WinKeyer port on for this run, its link at PATH
  // (never written to the settings file); nothing: as [WinKeyer] says.
  std::optional<std::string> WinKeyerLink;
};

// "--settings PATH" or "--settings=PATH", as the keyer takes it, and
// "--winkeyer PATH" or "--winkeyer=PATH"; nothing else. An unknown argument
// gives nothing and the message in *error.
std::optional<DaemonOptions> ParseDaemonOptions(const std::vector<std::string>& arguments,
                                                std::string* error);

// What RunDaemon runs on: the real ones in tavokd, stand-ins in tests.
struct DaemonPlatform {
  EngineMutex* Lock = nullptr;  // nullptr: the engine's plain one
  TickTimer* Timer = nullptr;
  std::string ProcRoot = "/";  // where port discovery reads sys/dev/parport
  DeviceListSources DeviceSources;
  DeviceEnvironment Devices;
  std::string CodeTablePath;  // empty: looked for as the keyer looks (FindCodeTableFile)
  std::function<void(const std::string&)> Report;     // one line for standard error
  std::function<void(std::uint16_t port)> Listening;  // the server is up (tests)
};

// The whole life of the daemon; returns the process's exit status.
int RunDaemon(const DaemonOptions& options, DaemonPlatform& platform);
