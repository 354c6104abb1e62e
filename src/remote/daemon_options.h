// tavokd's command line: the options cwdaemon's users look for (a port, an
// address, a device, a speed, a verbose log), the settings file, the
// WinKeyer port's link, and the texts that end at once (--help, --version,
// --list-devices). Each option
// overrides the settings file for this run only; nothing is written back.
//
// The options are one table (daemon_options.cpp): its rows parse, check and
// store each option and make the usage text, so a new option is one row. A
// value that does not parse is an error naming the option and the value,
// never a silent default.
//
// Plain functions on strings, no global state: any thread.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "devices/device_binding.h"

enum class DaemonAction {
  Run,          // key from the network until told to end
  Help,         // print the usage and end
  Version,      // print the version and end
  ListDevices,  // print what this computer could key, with the bindings, and end
};

struct DaemonOptions {
  DaemonAction Action = DaemonAction::Run;
  std::string SettingsPath;            // --settings FILE; empty: the keyer's own file
  std::optional<std::int32_t> Port;    // --port N, over [Network] Port
  std::optional<std::string> Address;  // --address ADDR, over [Network] Address
  // --device SLOT=BINDING, over [Devices]; indexed by DeviceSlot.
  std::array<std::optional<std::string>, 3> Devices;
  std::optional<std::uint16_t> Wpm;  // --speed WPM, over [Settings] Speed
  bool Verbose = false;              // --verbose: each request and each text keyed on stderr
  // --winkeyer PATH: the WinKeyer port on for this run, its link at PATH
  // (never written to the settings file); nothing: as [WinKeyer] says.
  std::optional<std::string> WinKeyerLink;
};

// arguments[0] is the program's name. A bad command line gives nothing and
// one line in *error: the option, the value as typed and what it takes.
std::optional<DaemonOptions> ParseDaemonOptions(const std::vector<std::string>& arguments,
                                                std::string* error);

// The text of --help, made from the table; ends with a newline.
std::string DaemonUsage();
// "tavokd 0.1.0".
std::string DaemonVersionLine();
