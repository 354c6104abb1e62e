/*
 * Loads and saves the port's two settings and derives the link path from them.
 */
#include "settings/winkeyer_settings.h"

#include <cstdlib>

WinKeyerSettings LoadWinKeyerSettings(IniFile& ini) {
  WinKeyerSettings s;
  if (const std::optional<std::string> v = ini.Peek(WinKeyerSection, "Enabled")) {
    // A value that does not parse leaves the struct's default, false.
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

std::string DefaultWinKeyerLink(const std::string& settingsFolder) {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  // Only an absolute path counts: "/run/user/1000" gives "/run/user/1000/tavok/winkeyer", while an
  // unset, empty or relative one falls through to the settings folder.
  if (runtime != nullptr && runtime[0] == '/') return std::string(runtime) + "/tavok/winkeyer";
  // The "." keeps an empty folder from giving "/winkeyer" in the root.
  return (settingsFolder.empty() ? std::string(".") : settingsFolder) + "/winkeyer";
}

std::string WinKeyerLinkOf(const WinKeyerSettings& settings, const std::string& settingsFolder) {
  return settings.Link.empty() ? DefaultWinKeyerLink(settingsFolder) : settings.Link;
}
