// The console check over a stand-in for /sys and the fake kernel's stat:
// the console's own devices, the ttys the kernel names as the console, and
// other names for the same device.
#include "devices/console_check.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "fake_sys_calls.h"

namespace {

namespace fs = std::filesystem;

class ConsoleCheck : public ::testing::Test {
 protected:
  void SetUp() override {
    sys = fs::path(::testing::TempDir()) / ("tavok_console_" + std::to_string(::getpid()));
    fs::remove_all(sys);
    for (const auto& [name, number] :
         {std::pair{"ttyS0", "4:64"}, {"ttyS1", "4:65"}, {"tty0", "4:0"}, {"tty1", "4:1"}}) {
      fs::create_directories(sys / "class/tty" / name);
      std::ofstream(sys / "class/tty" / name / "dev") << number << "\n";
    }
    fs::create_directories(sys / "class/tty/console");
    fake.Devices = {{"/dev/ttyS0", {4, 64}},    {"/dev/ttyS1", {4, 65}},
                    {"/dev/tty1", {4, 1}},      {"/dev/tty7", {4, 7}},
                    {"/dev/ttyUSB0", {188, 0}}, {"/dev/console", {5, 1}},
                    {"/dev/tty", {5, 0}},       {"/dev/serial/by-id/usb-x", {188, 0}},
                    {"/dev/serial0", {4, 64}}};
  }
  void TearDown() override { fs::remove_all(sys); }
  void Active(const char* names) { std::ofstream(sys / "class/tty/console/active") << names; }
  bool IsConsole(const std::string& path) { return IsConsoleDevice(fake, path, sys.string()); }

  fs::path sys;
  FakeSysCalls fake;
};

TEST_F(ConsoleCheck, RefusesTheConsoleByAnyNameAndNothingElse) {
  Active("tty0 ttyS0\n");
  const struct {
    const char* Path;
    bool Console;
  } rows[] = {
      {"/dev/ttyS0", true},
      {"/dev/serial0", true},  // a link to it
      {"/dev/tty1", true},
      {"/dev/tty7", true},  // tty0: whichever is in front
      {"/dev/console", true},
      {"/dev/tty", true},
      {"/dev/ttyS1", false},
      {"/dev/ttyUSB0", false},
      {"/dev/serial/by-id/usb-x", false},
      {"/dev/ttyUSB9", false},  // no such device: it cannot be opened either
  };
  for (const auto& row : rows) {
    EXPECT_EQ(IsConsole(row.Path), row.Console) << row.Path;
  }
  EXPECT_EQ(fake.Count("open"), 0u) << "no device is opened to find out";
}

TEST_F(ConsoleCheck, OnlyTheTtysTheKernelNames) {
  Active("ttyS1\n");
  EXPECT_TRUE(IsConsole("/dev/ttyS1"));
  EXPECT_FALSE(IsConsole("/dev/ttyS0"));
  EXPECT_FALSE(IsConsole("/dev/tty1")) << "no virtual terminal is the console";
  EXPECT_TRUE(IsConsole("/dev/console"));
}

}  // namespace
