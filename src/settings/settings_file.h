// The settings record Prefs, the ten stored messages MessageText and the
// settings file that keeps them between runs: sections "Messages" and
// "Settings", read once at start-up with default write-back and written by
// "Save" and "Save settings". Our own sections (the device bindings here) sit
// beside them in the same file and never change the lines of those two.
//
// Threads: the UI thread only; the engine never touches any of this.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "devices/device_binding.h"
#include "keyer/paddle_mode.h"
#include "settings/ini_file.h"

struct TPrefs {
  std::int32_t Port = 0;     // 0 = LPT1, 1 = LPT2
  std::int32_t Speed = 25;   // words per minute
  std::int32_t Weight = 50;  // percent
  bool SideTone = true;
  bool PaddleEnabled = false;
  bool PaddleReverse = false;
  double LoopInterval = 2.0;  // seconds between CQ repeats
  std::int32_t LoopMax = 15;
  std::int32_t Pitch = 800;  // Hz
  bool PTTEnabled = false;
  std::int32_t PTTBefore = 0;  // ms
  std::int32_t PTTAfter = 0;   // ms
  bool HideToolBar = false;
  // Section [Keying]: the keyer options beyond the two keyer sections. They
  // are read without write-back and saved only once a file has them or one
  // differs from its default, so a file without them stays byte for byte.
  ::PaddleMode PaddleMode = ::PaddleMode::IambicB;  // "IambicB", "IambicA", "Ultimatic", "Bug"
  std::int32_t Ratio = 50;                          // dit/dah ratio, 50 = 1:3
  std::int32_t FarnsworthWPM = 0;                   // 0 = off
  std::int32_t KeyCompensation = 0;                 // ms
  bool operator==(const TPrefs&) const = default;
};

extern TPrefs Prefs;

// The messages of F1 to F10, indexed 1..10; entry 1 is also the CQ call.
// Texts are CP932 bytes.
class TMessageText {
 public:
  static constexpr int Count = 10;
  std::string& operator[](int n);
  const std::string& operator[](int n) const;

 private:
  std::array<std::string, Count> texts_;
};

extern TMessageText MessageText;

// The result of LoadSettings: whether the write-backs reached the disk, and
// the values that were there but not acceptable for their kind, each a line
// for standard error naming the key, the value, the file and the default
// that replaced it. Missing and empty values take their defaults unnoted.
struct SettingsLoad : IniResult {
  std::vector<std::string> Replaced;
};

// Fills MessageText and Prefs from the file; every missing, empty or
// unacceptable value takes its default, which is written back ([Keying]'s
// are not). All the write-backs go to disk as one replacement of the file; the result tells
// whether that failed (the settings are loaded all the same).
SettingsLoad LoadSettings(IniFile& ini, char decimalSeparator);

// Writes MessageText and Prefs ([Keying] only when the file has it or a value
// is not its default), as one replacement of the file. On failure
// nothing on disk changes and the settings stay as they are in memory.
IniResult SaveSettings(IniFile& ini, char decimalSeparator);

// Section [Devices]: the backend of each port and of the speaker, as text
// ("auto", "sim", "sim:PATH", "ppdev:/dev/parport0", "serial:/dev/ttyUSB0",
// "direct:0x378", "alsa:NAME", "file:PATH", "pcspkr", "none").
struct DeviceBindings {
  std::string LPT1 = "auto";
  std::string LPT2 = "auto";
  std::string Speaker = "auto";
  bool operator==(const DeviceBindings&) const = default;
};

// The three slots in their order, and the binding of each.
inline constexpr std::array<DeviceSlot, 3> DeviceSlots = {DeviceSlot::Lpt1, DeviceSlot::Lpt2,
                                                          DeviceSlot::Speaker};
inline std::string& BindingOf(DeviceBindings& bindings, DeviceSlot slot) {
  switch (slot) {
    case DeviceSlot::Lpt1:
      return bindings.LPT1;
    case DeviceSlot::Lpt2:
      return bindings.LPT2;
    case DeviceSlot::Speaker:
      break;
  }
  return bindings.Speaker;
}

// Missing or empty keys read as "auto". Nothing is written back: the file of
// a first run holds only the two sections above until the bindings are saved.
DeviceBindings LoadDeviceBindings(IniFile& ini);
IniResult SaveDeviceBindings(IniFile& ini, const DeviceBindings& bindings);

// Where the settings file lives.
struct SettingsEnvironment {
  std::string XdgConfigHome;  // $XDG_CONFIG_HOME, used only when absolute
  std::string Home;           // $HOME
};

// The settings file: given (--settings FILE) when not empty. Else the file
// beside the executable, named after it with ".INI" in place of its extension
// (or appended when it has none), when that file exists: a portable copy of
// the program carries its settings along. Else the same name in
// $XDG_CONFIG_HOME/tavok/ or ~/.config/tavok/; beside the executable again
// when neither is known.
std::string SettingsFilePath(std::string_view given, std::string_view executablePath,
                             const SettingsEnvironment& env,
                             const std::function<bool(const std::string& path)>& fileExists);

// SettingsFilePath for this process, without a given file: /proc/self/exe
// (a symbolic link to the program resolved, so a link in ~/bin finds the
// file beside the program itself), the environment, and lstat(2). With a
// program name, the file of that program in this executable's folder
// (tavokd reads the keyer's "tavok").
std::string CurrentSettingsFilePath(std::string_view program = {});

// Creates the folder of the settings file, and any folder above it, when
// missing (mode 0700, as the base-directory rules ask for a config folder).
IniResult MakeSettingsFolder(const std::string& settingsPath);

// The settings file of this run, ready for its first read: given
// (--settings FILE) or the file CurrentSettingsFilePath finds. Temporary
// files that a killed save left beside it are removed, and a missing config
// folder is made. Notes are lines for standard error: a given file that does
// not exist yet (the load creates it with the defaults), a folder that
// cannot be made.
struct SettingsFileStart {
  std::string Path;
  std::vector<std::string> Notes;
};
SettingsFileStart StartSettingsFile(std::string_view given, std::string_view program = {});

// The code-table file to read: "TAVOK.COD" in the current folder when there
// is anything of that name there, else the one beside the settings file (a
// desktop launch starts in the home folder). Either may be missing.
std::string FindCodeTableFile(const std::string& settingsPath);
