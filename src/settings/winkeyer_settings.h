// The WinKeyer port's settings, kept in our own section [WinKeyer] of the
// settings file: Enabled (off by default) and Link, the path of the link the
// operator types into the logging program; empty stands for the default place
// (DefaultWinKeyerLink), which follows the session's runtime folder.
//
// The port itself is remote/winkeyer_port.h.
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
// Where the link goes unless the settings say otherwise:
// $XDG_RUNTIME_DIR/tavok/winkeyer, or "winkeyer" in the settings folder when
// there is no runtime directory.
std::string DefaultWinKeyerLink(const std::string& settingsFolder);
// Where the port publishes itself: Link, or the default place.
std::string WinKeyerLinkOf(const WinKeyerSettings& settings, const std::string& settingsFolder);
