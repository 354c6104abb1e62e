/*
 * Checks the text that lists the devices a user can bind and the bindings now in force. One test
 * passes a fixed set of found devices to DeviceListing; the other lets ListDevicesText search a
 * temporary folder and read a settings file, first absent and then present. Both look for single
 * lines or blocks in the text, so its other wording may change freely.
 */
#include "session/device_listing.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

// A newline at the end of the text adds no empty last line, since getline then finds nothing more
// to read.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The line that begins, after its indent, with the binding, or "".
std::string LineOf(const std::string& text, const std::string& binding) {
  // rfind with position 0 tests for a prefix only. The space after the binding keeps ttyUSB1 from
  // matching a line for ttyUSB10.
  for (const std::string& line : Lines(text)) {
    if (line.rfind("  " + binding + " ", 0) == 0) return line;
  }
  return {};
}

TEST(DeviceListing, EachDeviceWithTheValueThatChoosesItUnderItsKeys) {
  const std::vector<FoundDevice> found = {
      {DeviceRole::Port, "ppdev:/dev/parport0", "Parallel port /dev/parport0"},
      {DeviceRole::Port, "serial:/dev/ttyUSB0", "Modem lines of USB serial adapter /dev/ttyUSB0"},
      {DeviceRole::Speaker, "alsa:default", "Sound card: the system's default output"},
  };
  const std::string text = DeviceListing(
      found, DeviceBindings{"serial:/dev/ttyUSB0", "auto", "none"}, "/home/op/tavok.INI");
  for (const FoundDevice& d : found) {
    EXPECT_NE(LineOf(text, d.Binding).find(d.Description), std::string::npos) << text;
  }
  // The ports come under the port keys, the sound devices under Speaker.
  const std::size_t speakers = text.find("Speaker=");
  // The loop above checks that both bindings are listed, so these two compare only their order
  // around the Speaker heading.
  EXPECT_LT(text.find("ppdev:/dev/parport0"), speakers);
  EXPECT_GT(text.find("alsa:default"), speakers);
  // What only a typed value reaches, and auto, are listed too.
  EXPECT_NE(LineOf(text, "direct:0x378"), "");
  EXPECT_NE(LineOf(text, "pcspkr"), "");
  // The closing block shows the bindings as given, so "auto" stays "auto" although ports were
  // found.
  EXPECT_NE(text.find("In /home/op/tavok.INI:\n  LPT1=serial:/dev/ttyUSB0\n  LPT2=auto\n"
                      "  Speaker=none\n"),
            std::string::npos)
      << text;
}

TEST(DeviceListing, ReadsTheFilesBindingsAndWritesNothing) {
  std::string pattern = std::filesystem::temp_directory_path() / "tavok-listing-XXXXXX";
  ASSERT_NE(mkdtemp(pattern.data()), nullptr);
  const std::filesystem::path dir = pattern;
  std::filesystem::create_directory(dir / "dev");
  std::ofstream(dir / "dev" / "ttyUSB1") << "";  // found by name, never opened
  DeviceListSources sources;
  sources.DevDir = (dir / "dev").string();
  // The class folder points into the test's own folder and ALSA is off, so the host's serial ports
  // and sound cards cannot change the result.
  sources.TtyClassDir = sources.DevDir;
  sources.Alsa = false;

  // Only the path is made here; the file itself is written further down, after the listing without
  // one has been checked.
  const std::string missing = (dir / "tavok.INI").string();
  const std::string none = ListDevicesText(missing, sources);
  EXPECT_NE(LineOf(none, "serial:" + sources.DevDir + "/ttyUSB1"), "") << none;
  EXPECT_NE(none.find("No settings file " + missing + ": every key reads auto."), std::string::npos)
      << none;
  EXPECT_FALSE(std::filesystem::exists(missing)) << "a listing creates no settings file";

  // Only LPT2 is set, so LPT1 and Speaker must be listed as auto.
  const std::string bytes = "[Devices]\r\nLPT2=sim:/tmp/k.csv\r\n";
  std::ofstream(missing, std::ios::binary) << bytes;
  const std::string listed = ListDevicesText(missing, sources);
  EXPECT_NE(listed.find("  LPT1=auto\n  LPT2=sim:/tmp/k.csv\n  Speaker=auto\n"), std::string::npos)
      << listed;
  std::ifstream in(missing, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), bytes) << "the file is unchanged";
  std::filesystem::remove_all(dir);
}

}  // namespace
