/*
 * Checks how the WinKeyer settings pass between an INI file and memory, and where the link path
 * comes from. Each fixture test writes raw bytes to a temporary file, hands its path to an IniFile
 * and compares both the loaded settings and the bytes left on disk. A link set by the operator
 * wins; otherwise the path follows XDG_RUNTIME_DIR, then the settings folder.
 */
#include "settings/winkeyer_settings.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace {

// A settings file in a fresh folder of its own.
class WinKeyerFile : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp overwrites the six X's in place, so the string must be writable and afterwards holds
    // the real folder name.
    std::string pattern = std::filesystem::temp_directory_path() / "tavok-winkeyer-XXXXXX";
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    folder_ = pattern;
    path_ = folder_ / "TAVOK.INI";
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }
  // The temporary stream closes at the end of the statement, so the bytes are on disk before an
  // IniFile opens the path.
  void Write(const std::string& bytes) { std::ofstream(path_, std::ios::binary) << bytes; }
  std::string Read() const {
    std::ifstream in(path_, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }

  std::filesystem::path folder_, path_;
};

TEST_F(WinKeyerFile, OffByDefaultAtTheDefaultPlaceAndNothingWritten) {
  // "perhaps" is no truth value, so Enabled must fall back to its default.
  const std::string keyer = "[Settings]\r\nSpeed=30\r\n[WinKeyer]\r\nEnabled=perhaps\r\n";
  Write(keyer);
  IniFile ini(path_);
  const WinKeyerSettings s = LoadWinKeyerSettings(ini);
  EXPECT_EQ(s, WinKeyerSettings());
  EXPECT_EQ(WinKeyerLinkOf(s, "/home/op/.config/tavok"),
            DefaultWinKeyerLink("/home/op/.config/tavok"));
  EXPECT_EQ(Read(), keyer);
}

TEST_F(WinKeyerFile, SavedSettingsComeBackAndTheOtherSectionsStay) {
  Write("[Settings]\r\nSpeed=30\r\n");
  IniFile ini(path_);
  const WinKeyerSettings chosen{true, "/tmp/wk"};
  ASSERT_TRUE(SaveWinKeyerSettings(ini, chosen).Ok());
  EXPECT_EQ(Read(), "[Settings]\r\nSpeed=30\r\n\r\n[WinKeyer]\r\nEnabled=True\r\nLink=/tmp/wk\r\n");
  // A second IniFile reads the disk afresh, so the result cannot come from what the first one
  // holds in memory.
  IniFile again(path_);
  EXPECT_EQ(LoadWinKeyerSettings(again), chosen);
  EXPECT_EQ(WinKeyerLinkOf(chosen, "/anywhere"), "/tmp/wk");
}

TEST(WinKeyerDefaultLink, InTheRuntimeFolderElseTheSettingsFolder) {
  const char* saved = std::getenv("XDG_RUNTIME_DIR");
  // Copied because the later setenv and unsetenv may invalidate the pointer that getenv returned.
  const std::string restore = saved != nullptr ? saved : "";
  setenv("XDG_RUNTIME_DIR", "/run/user/1000", 1);
  EXPECT_EQ(DefaultWinKeyerLink("/home/op/.config/tavok"), "/run/user/1000/tavok/winkeyer");
  unsetenv("XDG_RUNTIME_DIR");
  EXPECT_EQ(DefaultWinKeyerLink("/home/op/.config/tavok"), "/home/op/.config/tavok/winkeyer");
  if (saved != nullptr) setenv("XDG_RUNTIME_DIR", restore.c_str(), 1);
}

}  // namespace
