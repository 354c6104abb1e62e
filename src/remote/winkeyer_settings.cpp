/*
 * Moves the WinKeyer settings between their struct and the settings file, and turns an empty Link
 * into a path only on request, so that the stored value stays empty.
 */
#include "remote/winkeyer_settings.h"

#include "remote/winkeyer_port.h"

WinKeyerSettings LoadWinKeyerSettings(IniFile& ini) {
  WinKeyerSettings s;
  if (const std::optional<std::string> v = ini.Peek(WinKeyerSection, "Enabled")) {
    // Text that does not parse as a boolean leaves the struct's own default, false.
    s.Enabled = ParseIniBool(*v).value_or(s.Enabled);
  }
  if (const std::optional<std::string> v = ini.Peek(WinKeyerSection, "Link")) s.Link = *v;
  return s;
}

IniResult SaveWinKeyerSettings(IniFile& ini, const WinKeyerSettings& settings) {
  ini.BeginUpdate();
  ini.WriteBool(WinKeyerSection, "Enabled", settings.Enabled);
  ini.WriteString(WinKeyerSection, "Link", settings.Link);
  return ini.EndUpdate();
}

std::string WinKeyerLinkOf(const WinKeyerSettings& settings, const std::string& settingsFolder) {
  return settings.Link.empty() ? DefaultWinKeyerLink(settingsFolder) : settings.Link;
}
