/*
 * Reads the major and minor number behind the path, compares them with two fixed devices, then
 * with each tty in the kernel's list of active consoles.
 */
#include "devices/console_check.h"

#include <fstream>

namespace {

struct DeviceNumber {
  unsigned Major = 0;
  unsigned Minor = 0;
  bool operator==(const DeviceNumber&) const = default;
};

constexpr DeviceNumber Console{5, 1};         // /dev/console
constexpr DeviceNumber OwnTerminal{5, 0};     // /dev/tty
constexpr unsigned VirtualTerminalMajor = 4;  // tty0 .. tty63
constexpr unsigned VirtualTerminalCount = 64;

// <sys>/class/tty/NAME/dev holds "MAJOR:MINOR".
bool ReadNumber(const std::string& sysDir, const std::string& name, DeviceNumber& number) {
  std::ifstream file(sysDir + "/class/tty/" + name + "/dev");
  char colon = 0;
  // A missing file or malformed text fails the extraction and gives false, so that name simply
  // matches nothing.
  return static_cast<bool>(file >> number.Major >> colon >> number.Minor) && colon == ':';
}

}  // namespace

bool IsConsoleDevice(SysCalls& sys, const std::string& path, const std::string& sysDir) {
  DeviceNumber device;
  if (sys.DeviceNumber(path.c_str(), device.Major, device.Minor) != 0) return false;
  if (device == Console || device == OwnTerminal) return true;

  std::ifstream active(sysDir + "/class/tty/console/active");
  std::string name;
  while (active >> name) {
    // Looking up tty0's own number would match only 4:0. With tty0 listed, 4:3 counts as the
    // console too, but 4:64, the first serial port, does not.
    if (name == "tty0" && device.Major == VirtualTerminalMajor &&
        device.Minor < VirtualTerminalCount) {
      return true;
    }
    DeviceNumber console;
    if (ReadNumber(sysDir, name, console) && console == device) return true;
  }
  return false;
}
