// The WinKeyer port's settings, kept in our own section [WinKeyer] of the
// settings file: Enabled (off by default) and Link, the path of the link the
// operator types into the logging program; empty stands for the default place
// (DefaultWinKeyerLink), which follows the session's runtime folder.
//
// Threads: the owner's thread (the UI thread, or the daemon's main thread).
#pragma once

#include <string>

#include "settings/ini_file.h"

inline constexpr const char* WinKeyerSection = "WinKeyer";

struct WinKeyerSettings {
  bool Enabled = false;
  std::string Link;  // empty: the default place
  bool operator==(const WinKeyerSettings&) const = default;
};

// Reads [WinKeyer]; a missing or unreadable value reads as its default and
// nothing is written back.
WinKeyerSettings LoadWinKeyerSettings(IniFile& ini);
// Writes both keys, as one replacement of the file.
IniResult SaveWinKeyerSettings(IniFile& ini, const WinKeyerSettings& settings);
// Where the port publishes itself: Link, or the default place beside the
// settings file's folder when there is no runtime folder.
std::string WinKeyerLinkOf(const WinKeyerSettings& settings, const std::string& settingsFolder);
