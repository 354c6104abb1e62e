/*
 * Checks which devices ListDevices offers, and in what order, against a made-up device tree
 * instead of the machine's own. The fixture fills a temporary directory with empty device files
 * and type entries and points the sources at it; the tests then split the results by role into
 * ports and speakers. ALSA starts switched off, so a test that wants sound cards must turn it on
 * before listing.
 */
#include "devices/device_list.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace {

namespace fs = std::filesystem;

class DeviceList : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes running at the same time out of each other's trees.
    root = fs::path(::testing::TempDir()) / ("tavok_devices_" + std::to_string(::getpid()));
    fs::remove_all(root);
    fs::create_directories(root / "dev");
    for (const char* name : {"parport1", "parport0", "parportX", "ttyUSB10", "ttyUSB2", "ttyACM0",
                             "ttyS0", "ttyS1", "ttyS10", "ttyS2", "tty0", "ttyprintk", "lp0"}) {
      std::ofstream(root / "dev" / name);
    }
    // ttyS1 is one of the kernel's placeholders without a UART.
    for (const auto& [name, type] : {std::pair{"ttyS0", "4"}, {"ttyS1", "0"}, {"ttyS2", "4"}}) {
      // ttyS10 gets no type entry, yet the first test expects it to be offered: only a type of 0
      // rules a port out here, not a missing one.
      fs::create_directories(root / "tty" / name);
      std::ofstream(root / "tty" / name / "type") << type << "\n";
    }
    sources.DevDir = (root / "dev").string();
    sources.TtyClassDir = (root / "tty").string();
    sources.Alsa = false;
  }
  void TearDown() override { fs::remove_all(root); }

  fs::path root;
  DeviceListSources sources;
};

TEST_F(DeviceList, OffersPortsInNaturalOrderThenTheSimulatedOnes) {
  const std::string dev = sources.DevDir + "/";
  std::vector<std::string> ports, speakers;
  for (const FoundDevice& d : ListDevices(sources)) {
    (d.Role == DeviceRole::Port ? ports : speakers).push_back(d.Binding);
    EXPECT_FALSE(d.Description.empty()) << d.Binding;
  }
  // Numbers compare by value, so ttyUSB2 comes before ttyUSB10. parportX, tty0, ttyprintk, lp0 and
  // the placeholder ttyS1 must not appear.
  EXPECT_EQ(ports, (std::vector<std::string>{
                       "ppdev:" + dev + "parport0", "ppdev:" + dev + "parport1",
                       "serial:" + dev + "ttyUSB2", "serial:" + dev + "ttyUSB10",
                       "serial:" + dev + "ttyACM0", "serial:" + dev + "ttyS0",
                       "serial:" + dev + "ttyS2", "serial:" + dev + "ttyS10", "sim"}));
  EXPECT_EQ(speakers, (std::vector<std::string>{"sim", "none"}));
}

TEST_F(DeviceList, OffersTheDefaultSoundDeviceFirst) {
  sources.Alsa = true;
  std::vector<std::string> speakers;
  for (const FoundDevice& d : ListDevices(sources)) {
    if (d.Role == DeviceRole::Speaker) speakers.push_back(d.Binding);
  }
  ASSERT_FALSE(speakers.empty());
  EXPECT_EQ(speakers.front(), "alsa:default");
  // The default device must not turn up a second time among the cards listed after it.
  EXPECT_EQ(std::count(speakers.begin(), speakers.end(), "alsa:default"), 1);
  EXPECT_EQ(speakers.back(), "none");
}

}  // namespace
