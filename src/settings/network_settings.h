// Network keying's settings, kept in our own section [Network] of the
// settings file (Enabled, Port, Address), and the rules for them: off by
// default, and listening on the loopback address unless the operator chose
// another, which the preferences show with a warning.
//
// The server itself is the network front-end's (remote/network_front_end.h).
//
// Threads: the owner's thread (the UI thread, or the daemon's main thread).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "settings/ini_file.h"

inline constexpr const char* NetworkSection = "Network";
inline constexpr std::uint16_t DefaultNetworkPort = 6789;  // cwdaemon's
inline constexpr const char* DefaultNetworkAddress = "127.0.0.1";

struct NetworkSettings {
  bool Enabled = false;
  std::int32_t Port = DefaultNetworkPort;
  std::string Address = DefaultNetworkAddress;
  bool operator==(const NetworkSettings&) const = default;
};

// Reads [Network] from the settings file. A missing, empty or unacceptable
// value (a port outside 1..65535, an address that is not numeric) reads as
// its default; nothing is written back, so the file of a first run holds only
// the keyer's own two sections until network keying is saved.
NetworkSettings LoadNetworkSettings(IniFile& ini);
// Writes the three keys, as one replacement of the file.
IniResult SaveNetworkSettings(IniFile& ini, const NetworkSettings& settings);

// A numeric IPv4 or IPv6 address (no host names: nothing is looked up).
bool IsNumericAddress(std::string_view address);
// 127.0.0.0/8, ::1 and 127.x mapped into IPv6: reachable from this computer only.
bool IsLoopbackAddress(std::string_view address);
bool IsValidNetworkPort(std::int32_t port);
// Empty for a loopback address; else the warning the preferences show.
std::string NetworkAddressWarning(std::string_view address);
