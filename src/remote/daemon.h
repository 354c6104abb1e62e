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
// The command line (daemon_options.h) overrides the settings file for the
// run: the address and port, a slot's binding, the speed; nothing is saved.
// At start it says, one line per slot, what each slot keys and why; with
// --verbose, one line with the time of day for each request and each text
// keyed.
//
// Threads: RunDaemon on the main thread.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "devices/device_list.h"
#include "devices/device_set.h"
#include "keyer/engine.h"
#include "remote/daemon_loop.h"
#include "remote/daemon_options.h"
#include "session/keyer_session.h"

// What RunDaemon runs on: the real ones in tavokd, stand-ins in tests.
struct DaemonPlatform {
  EngineMutex* Lock = nullptr;  // nullptr: the engine's plain one
  TickTimer* Timer = nullptr;
  std::string ProcRoot = "/";   // where port discovery reads sys/dev/parport
  std::string SysDir = "/sys";  // where the console is told (ESC 8)
  DeviceListSources DeviceSources;
  DeviceEnvironment Devices;
  std::string CodeTablePath;  // empty: looked for as the keyer looks (FindCodeTableFile)
  // One line for standard error: from RunDaemon's thread, and with --verbose
  // from the server's, one call at a time.
  std::function<void(const std::string&)> Report;
  std::function<void(const std::string&)> Print;  // text for standard output
  // The time of day for --verbose's lines; empty: the system's clock.
  std::function<std::chrono::system_clock::time_point()> WallClock;
  std::function<void(std::uint16_t port)> Listening;  // the server is up (tests)
};

// The whole life of the daemon; returns the process's exit status.
int RunDaemon(const DaemonOptions& options, DaemonPlatform& platform);
