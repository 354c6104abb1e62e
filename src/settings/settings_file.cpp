/*
 * Carries settings, messages and device bindings between an ini file and memory, and works out
 * which file that is. StartSettingsFile picks the path and prepares its surroundings; LoadSettings
 * then fills the shared globals Prefs and MessageText, while LoadDeviceBindings returns its
 * result. The save functions write what memory holds at that moment, so edits have to reach it
 * first. Writes are grouped between BeginUpdate and EndUpdate, and EndUpdate's result tells
 * whether they reached the disk. The path functions at the end decide by what exists on disk.
 */
#include "settings/settings_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cassert>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "encoding/code_table_file.h"
#include "platform/staged_file.h"

// Until LoadSettings runs, these hold the defaults of their declarations and ten empty texts.
TPrefs Prefs;
TMessageText MessageText;

namespace {

constexpr const char* Messages = "Messages";
constexpr const char* Settings = "Settings";
constexpr const char* Devices = "Devices";
constexpr const char* Keying = "Keying";

// Message 1 is stored under "A1", message 10 under "A10".
std::string MessageKey(int n) {
  std::string key = "A";
  key += std::to_string(n);
  return key;
}

// Reads with Peek, so a missing key is not written back; an empty value counts as missing.
std::string Binding(IniFile& ini, std::string_view key) {
  std::optional<std::string> value = ini.Peek(Devices, key);
  return value && !value->empty() ? *value : "auto";
}

// The position of a name is cast to and from PaddleMode, so the order here has to follow the
// enumerators' values.
constexpr const char* PaddleModeNames[] = {"IambicB", "IambicA", "Ultimatic", "Bug"};
constexpr const char* KeyingKeys[] = {"PaddleMode", "Ratio", "FarnsworthWPM", "KeyCompensation"};

// Folds ASCII letters only ('B' is 66, plus 32 gives 'b'), so the match does not depend on the
// locale; "iambicb" equals "IambicB".
bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// A missing value and one that is not an integer both give def. No range is checked here.
std::int32_t KeyingInteger(IniFile& ini, std::string_view key, std::int32_t def) {
  const std::optional<std::string> value = ini.Peek(Keying, key);
  return value ? ParseIniInteger(*value).value_or(def) : def;
}

// Missing or unacceptable values take their defaults, and nothing is written.
void LoadKeying(IniFile& ini) {
  // Set before the search, so a missing or unknown name leaves this mode in place.
  Prefs.PaddleMode = PaddleMode::IambicB;
  if (const std::optional<std::string> name = ini.Peek(Keying, "PaddleMode")) {
    for (std::size_t m = 0; m < std::size(PaddleModeNames); ++m) {
      if (SameName(*name, PaddleModeNames[m])) Prefs.PaddleMode = static_cast<PaddleMode>(m);
    }
  }
  // These defaults have to agree with those of TPrefs: SaveKeying compares against TPrefs, and a
  // difference would make it add the section to a file that had none.
  Prefs.Ratio = KeyingInteger(ini, "Ratio", 50);
  Prefs.FarnsworthWPM = KeyingInteger(ini, "FarnsworthWPM", 0);
  Prefs.KeyCompensation = KeyingInteger(ini, "KeyCompensation", 0);
}

// Writes all four keys or none. With Ratio at 60 and the rest at their defaults, all four lines
// appear.
void SaveKeying(IniFile& ini) {
  const TPrefs defaults;
  bool write = Prefs.PaddleMode != defaults.PaddleMode || Prefs.Ratio != defaults.Ratio ||
               Prefs.FarnsworthWPM != defaults.FarnsworthWPM ||
               Prefs.KeyCompensation != defaults.KeyCompensation;
  // A key already in the file forces the write even when every value is back at its default;
  // otherwise the old value would stay and return at the next load.
  for (const char* key : KeyingKeys) write = write || ini.Peek(Keying, key).has_value();
  if (!write) return;
  const auto mode = static_cast<std::size_t>(Prefs.PaddleMode);
  // A mode outside the table is saved as the first name instead of reading past the array.
  ini.WriteString(Keying, "PaddleMode",
                  PaddleModeNames[mode < std::size(PaddleModeNames) ? mode : 0]);
  ini.WriteInteger(Keying, "Ratio", Prefs.Ratio);
  ini.WriteInteger(Keying, "FarnsworthWPM", Prefs.FarnsworthWPM);
  ini.WriteInteger(Keying, "KeyCompensation", Prefs.KeyCompensation);
}

}  // namespace

// Message n sits in element n - 1. The assert vanishes in builds with NDEBUG, so callers have to
// keep n within 1..10.
std::string& TMessageText::operator[](int n) {
  assert(n >= 1 && n <= Count);
  return texts_[static_cast<std::size_t>(n - 1)];
}

const std::string& TMessageText::operator[](int n) const {
  assert(n >= 1 && n <= Count);
  return texts_[static_cast<std::size_t>(n - 1)];
}

SettingsLoad LoadSettings(IniFile& ini, char decimalSeparator) {
  ini.BeginUpdate();
  for (int n = 1; n <= TMessageText::Count; ++n) {
    MessageText[n] = ini.ReadString(Messages, MessageKey(n), "");
  }
  Prefs.Port = ini.ReadInteger(Settings, "Port", 0);
  Prefs.Speed = ini.ReadInteger(Settings, "Speed", 25);
  Prefs.Weight = ini.ReadInteger(Settings, "Weight", 50);
  Prefs.SideTone = ini.ReadBool(Settings, "Side Tone", true);
  Prefs.PaddleEnabled = ini.ReadBool(Settings, "Paddle Enabled", false);
  Prefs.PaddleReverse = ini.ReadBool(Settings, "Paddle Reverse", false);
  Prefs.Pitch = ini.ReadInteger(Settings, "Pitch", 800);
  Prefs.LoopInterval = ini.ReadFloat(Settings, "Loop Interval", 2.0, decimalSeparator);
  Prefs.LoopMax = ini.ReadInteger(Settings, "Loop Max", 15);
  Prefs.PTTEnabled = ini.ReadBool(Settings, "PTT Enabled", false);
  Prefs.PTTBefore = ini.ReadInteger(Settings, "PTT Before", 0);
  Prefs.PTTAfter = ini.ReadInteger(Settings, "PTT After", 0);
  Prefs.HideToolBar = ini.ReadBool(Settings, "HideToolBar", false);
  LoadKeying(ini);
  SettingsLoad load;
  // Assigns only the base part of load, the write-back result; Replaced is filled separately on
  // the next line.
  static_cast<IniResult&>(load) = ini.EndUpdate();
  load.Replaced = ini.TakeReplacedValues();
  return load;
}

IniResult SaveSettings(IniFile& ini, char decimalSeparator) {
  ini.BeginUpdate();
  for (int n = 1; n <= TMessageText::Count; ++n) {
    ini.WriteString(Messages, MessageKey(n), MessageText[n]);
  }
  ini.WriteBool(Settings, "PTT Enabled", Prefs.PTTEnabled);
  ini.WriteInteger(Settings, "PTT Before", Prefs.PTTBefore);
  ini.WriteInteger(Settings, "PTT After", Prefs.PTTAfter);
  ini.WriteInteger(Settings, "Port", Prefs.Port);
  ini.WriteInteger(Settings, "Speed", Prefs.Speed);
  ini.WriteInteger(Settings, "Weight", Prefs.Weight);
  ini.WriteBool(Settings, "Side Tone", Prefs.SideTone);
  ini.WriteInteger(Settings, "Pitch", Prefs.Pitch);
  // Loading needs the same separator as saving, or the interval may not read back as a number.
  ini.WriteFloat(Settings, "Loop Interval", Prefs.LoopInterval, decimalSeparator);
  ini.WriteInteger(Settings, "Loop Max", Prefs.LoopMax);
  ini.WriteBool(Settings, "Paddle Enabled", Prefs.PaddleEnabled);
  ini.WriteBool(Settings, "Paddle Reverse", Prefs.PaddleReverse);
  ini.WriteBool(Settings, "HideToolBar", Prefs.HideToolBar);
  SaveKeying(ini);
  return ini.EndUpdate();
}

DeviceBindings LoadDeviceBindings(IniFile& ini) {
  // The order follows the members of DeviceBindings, since the braces fill them by position.
  return {Binding(ini, "LPT1"), Binding(ini, "LPT2"), Binding(ini, "Speaker")};
}

IniResult SaveDeviceBindings(IniFile& ini, const DeviceBindings& bindings) {
  ini.BeginUpdate();
  ini.WriteString(Devices, "LPT1", bindings.LPT1);
  ini.WriteString(Devices, "LPT2", bindings.LPT2);
  ini.WriteString(Devices, "Speaker", bindings.Speaker);
  return ini.EndUpdate();
}

// For "/opt/keyer/tavok" the first candidate is "/opt/keyer/tavok.INI". If that is absent and Home
// is "/home/op", the result is "/home/op/.config/tavok/tavok.INI".
std::string SettingsFilePath(std::string_view given, std::string_view executablePath,
                             const SettingsEnvironment& env,
                             const std::function<bool(const std::string& path)>& fileExists) {
  if (!given.empty()) return std::string(given);
  // Without a slash the folder stays empty and the path is relative to the current folder.
  const std::size_t slash = executablePath.rfind('/');
  const std::string folder(slash == std::string_view::npos ? ""
                                                           : executablePath.substr(0, slash + 1));
  std::string name(executablePath.substr(slash == std::string_view::npos ? 0 : slash + 1));
  // The folder is already cut off, so a dot in a folder name cannot be taken for the extension.
  // Without a dot, rfind gives npos and substr keeps the whole name.
  name = name.substr(0, name.rfind('.')) + ".INI";
  if (fileExists(folder + name)) return folder + name;

  std::string config;
  // A relative value is ignored and the choice falls through to Home.
  if (!env.XdgConfigHome.empty() && env.XdgConfigHome.front() == '/') {
    config = env.XdgConfigHome;
  } else if (!env.Home.empty()) {
    config = env.Home + "/.config";
  } else {
    return folder + name;
  }
  while (config.size() > 1 && config.back() == '/') config.pop_back();
  // The loop above keeps a lone "/"; clearing it yields "/tavok/..." rather than "//tavok/...".
  if (config == "/") config.clear();
  return config + "/tavok/" + name;
}

namespace {

// The settings file for this process; given, when not empty, wins.
std::string SettingsFileFor(std::string_view given, std::string_view program) {
  std::error_code error;
  std::filesystem::path executable = std::filesystem::read_symlink("/proc/self/exe", error);
  // The fallback has no folder, so the settings path becomes relative to the current folder.
  if (error) executable = "tavok";
  // Swaps the last component only, so the other program's file is sought in this executable's
  // folder.
  if (!program.empty()) executable.replace_filename(program);
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  const char* home = std::getenv("HOME");
  // getenv returns null for an unset variable, and a std::string must not be built from null;
  // unset therefore becomes empty.
  return SettingsFilePath(given, executable.string(),
                          {xdg != nullptr ? xdg : "", home != nullptr ? home : ""},
                          [](const std::string& path) {
                            struct stat st;
                            // lstat does not follow links, so a symbolic link counts as existing
                            // even when its target is missing.
                            return ::lstat(path.c_str(), &st) == 0;
                          });
}

}  // namespace

std::string CurrentSettingsFilePath(std::string_view program) {
  return SettingsFileFor({}, program);
}

IniResult MakeSettingsFolder(const std::string& settingsPath) {
  const std::size_t slash = settingsPath.rfind('/');
  // A bare file name or a file directly under the root has no folder to create.
  if (slash == std::string::npos || slash == 0) return {};
  const std::string folder = settingsPath.substr(0, slash);
  struct stat st;
  if (::stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return {};
  // Each missing folder from the top down; one that exists is left as it is.
  for (std::size_t end = folder.find('/', 1);; end = folder.find('/', end + 1)) {
    // For "/a/b/c" the rounds make "/a", "/a/b" and then, with end at npos, the whole path.
    const std::string part = folder.substr(0, end);
    // EEXIST is accepted because the upper folders usually exist already.
    if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) {
      return {"Cannot create the folder \"" + folder + "\": " + std::strerror(errno) +
              " (choose another settings file with --settings FILE)"};
    }
    if (end == std::string::npos) break;
  }
  // mkdir also reports EEXIST when a plain file has the last folder's name, so this checks that a
  // folder really stands there.
  if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    return {"Cannot create the folder \"" + folder + "\": " + std::strerror(ENOTDIR) +
            " (choose another settings file with --settings FILE)"};
  }
  return {};
}

SettingsFileStart StartSettingsFile(std::string_view given, std::string_view program) {
  SettingsFileStart start;
  start.Path = SettingsFileFor(given, program);
  RemoveStaleTempFiles(start.Path);
  struct stat st;
  // Something of that name exists, so its folder does too and there is nothing to prepare or note.
  if (::lstat(start.Path.c_str(), &st) == 0) return start;
  if (!given.empty()) {
    // A typing error in the option would otherwise start a fresh set-up unseen.
    start.Notes.push_back("the settings file \"" + start.Path +
                          "\" does not exist; it is created with the defaults");
  } else if (const IniResult folder = MakeSettingsFolder(start.Path); !folder.Ok()) {
    // The failure becomes a note only; the path is still returned and the start goes on.
    start.Notes.push_back(folder.Error);
  }
  return start;
}

std::string FindCodeTableFile(const std::string& settingsPath) {
  struct stat st;
  // Only ENOENT moves the search on. Any other error, such as a denied permission, keeps the
  // current folder's name.
  if (::lstat(CodeTableFileName, &st) == 0 || errno != ENOENT) return CodeTableFileName;
  const std::size_t slash = settingsPath.rfind('/');
  // Without a slash the settings file is in the current folder, which was just searched.
  if (slash == std::string::npos) return CodeTableFileName;
  const std::string beside = settingsPath.substr(0, slash + 1) + CodeTableFileName;
  // A settings file in a folder that is not there has no code table beside it.
  if (::lstat(beside.c_str(), &st) != 0 && (errno == ENOENT || errno == ENOTDIR)) {
    return CodeTableFileName;
  }
  // Reached when the file is there, or when lstat failed for a reason other than absence.
  return beside;
}
