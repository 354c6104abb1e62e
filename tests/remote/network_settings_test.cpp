/*
 * Follows the [Network] settings from the rules for a single address or port, through loading and
 * saving in an INI file, to their effect on a RemoteServer. ApplyNetworkSettings brings the server
 * into line with the settings by starting, keeping, rebinding or stopping it. The last test takes
 * one server through these in a row, so each step depends on the state the one before left.
 */
#include "settings/network_settings.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "keyer/keyer_control.h"
#include "remote/network_front_end.h"
#include "support/engine_fixture.h"

namespace {

struct AddressCase {
  const char* Address;
  bool Numeric, Loopback;
};

class Addresses : public ::testing::TestWithParam<AddressCase> {};

// An address that is not loopback must warn, and that includes text that is no numeric address at
// all, such as localhost or an empty string.
TEST_P(Addresses, OnlyLoopbackGoesWithoutAWarning) {
  const AddressCase& c = GetParam();
  EXPECT_EQ(IsNumericAddress(c.Address), c.Numeric);
  EXPECT_EQ(IsLoopbackAddress(c.Address), c.Loopback);
  const std::string warning = NetworkAddressWarning(c.Address);
  if (c.Loopback) {
    EXPECT_EQ(warning, "");
  } else {
    EXPECT_NE(warning.find("anyone who can reach it can key the transmitter"), std::string::npos);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Addresses,
    ::testing::Values(AddressCase{"127.0.0.1", true, true}, AddressCase{"127.12.0.9", true, true},
                      AddressCase{"::1", true, true}, AddressCase{"::ffff:127.0.0.1", true, true},
                      AddressCase{"0.0.0.0", true, false}, AddressCase{"::", true, false},
                      AddressCase{"192.168.1.20", true, false},
                      AddressCase{"::ffff:10.0.0.1", true, false},
                      AddressCase{"128.0.0.1", true, false}, AddressCase{"localhost", false, false},
                      AddressCase{" 127.0.0.1", false, false}, AddressCase{"", false, false}));

TEST(NetworkSettings, DefaultsAreOffOnTheLoopbackAtCwdaemonsPort) {
  const NetworkSettings s;
  EXPECT_FALSE(s.Enabled);
  EXPECT_EQ(s.Port, 6789);
  EXPECT_EQ(s.Address, "127.0.0.1");
  // Binding port 0 means letting the system choose, so it cannot serve as a setting that clients
  // are to know.
  EXPECT_FALSE(IsValidNetworkPort(0));
  EXPECT_TRUE(IsValidNetworkPort(1));
  EXPECT_TRUE(IsValidNetworkPort(65535));
  EXPECT_FALSE(IsValidNetworkPort(65536));
}

// A settings file in a fresh folder of its own.
class NetworkFile : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = std::filesystem::temp_directory_path() / "tavok-network-XXXXXX";
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    folder_ = pattern;
    path_ = folder_ / "TAVOK.INI";
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }
  // Binary, here and in Read, so that the comparisons see the exact line ends.
  void Write(const std::string& bytes) { std::ofstream(path_, std::ios::binary) << bytes; }
  std::string Read() const {
    std::ifstream in(path_, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }

  std::filesystem::path folder_, path_;
};

TEST_F(NetworkFile, AMissingSectionReadsAsTheDefaultsAndWritesNothing) {
  const std::string keyer = "[Settings]\r\nSpeed=30\r\n";
  Write(keyer);
  IniFile ini(path_);
  EXPECT_EQ(LoadNetworkSettings(ini), NetworkSettings());
  EXPECT_EQ(Read(), keyer);
}

TEST_F(NetworkFile, SavedSettingsComeBackAndTheOtherSectionsStay) {
  Write("[Settings]\r\nSpeed=30\r\n");
  IniFile ini(path_);
  const NetworkSettings chosen{true, 7000, "0.0.0.0"};
  ASSERT_TRUE(SaveNetworkSettings(ini, chosen).Ok());
  // The new section goes after the existing text, set off by a blank line, and its lines end in CR
  // LF like the rest.
  EXPECT_EQ(Read(),
            "[Settings]\r\nSpeed=30\r\n\r\n[Network]\r\nEnabled=True\r\nPort=7000\r\nAddress=0.0.0."
            "0\r\n");
  // A second object reads the file anew, so the result does not rest on what the first one holds
  // in memory.
  IniFile again(path_);
  EXPECT_EQ(LoadNetworkSettings(again), chosen);
}

TEST_F(NetworkFile, NamesAreCaseBlindAndValuesTrimmedAndUnquoted) {
  // Covers yes as a true value, blanks on both sides of the port and quotes around the address.
  Write("[NETWORK]\nenabled = yes\nPORT= 6790 \naddress=\"::1\"\n");
  IniFile ini(path_);
  EXPECT_EQ(LoadNetworkSettings(ini), (NetworkSettings{true, 6790, "::1"}));
}

TEST_F(NetworkFile, UnacceptableValuesReadAsTheDefaultsAndStayInTheFile) {
  // Every value in the section is bad, whichever port is tried, so the result must equal the
  // defaults as a whole.
  for (const char* port : {"0", "65536", "-1", "http", ""}) {
    const std::string bytes =
        std::string("[Network]\nEnabled=maybe\nPort=") + port + "\nAddress=localhost\n";
    Write(bytes);
    IniFile ini(path_);
    EXPECT_EQ(LoadNetworkSettings(ini), NetworkSettings()) << port;
    EXPECT_EQ(Read(), bytes);
  }
}

using ApplyNetwork = EngineTest;

// A port nothing listens on just now.
std::uint16_t FreePort() {
  // Port 0 lets the system pick; the number is given up again when the probe is destroyed on
  // return.
  RemoteServer probe;
  EXPECT_TRUE(probe.Open("127.0.0.1", 0).Ok());
  return probe.Port();
}

TEST_F(ApplyNetwork, StartsKeepsRebindsAndStops) {
  StartAtRest();
  RemoteServer server;
  NetworkSettings s;
  s.Port = FreePort();
  // Settings that are off count as applied successfully, though nothing is started.
  EXPECT_TRUE(ApplyNetworkSettings(server, s).Ok());
  EXPECT_FALSE(server.Running());  // off by default

  s.Enabled = true;
  SetWPM(30);
  ASSERT_TRUE(ApplyNetworkSettings(server, s).Ok());
  EXPECT_TRUE(server.Running());
  EXPECT_EQ(server.Address(), "127.0.0.1");
  EXPECT_EQ(server.Port(), s.Port);
  EXPECT_EQ(server.Defaults().Wpm, 30);  // what ESC 0 returns to
  // Kept to compare after the next call, to tell a server left running from one stopped and
  // started again.
  const RemoteSession* session = server.Session();

  SetWPM(20);
  ASSERT_TRUE(ApplyNetworkSettings(server, s).Ok());
  EXPECT_EQ(server.Session(), session);  // same address and port: kept as it was
  // The speed ESC 0 returns to is refreshed even though the server was not restarted.
  EXPECT_EQ(server.Defaults().Wpm, 20);

  s.Port = FreePort();
  ASSERT_TRUE(ApplyNetworkSettings(server, s).Ok());
  EXPECT_EQ(server.Port(), s.Port);

  // The server is running at this point: a port that cannot be used gives an error naming it and
  // also stops the server.
  s.Port = 0;
  EXPECT_NE(ApplyNetworkSettings(server, s).Error.find("port 0"), std::string::npos);
  EXPECT_FALSE(server.Running());

  // Started again first, since the refused port left it stopped and switching off would otherwise
  // show nothing.
  s.Port = FreePort();
  ASSERT_TRUE(ApplyNetworkSettings(server, s).Ok());
  s.Enabled = false;
  EXPECT_TRUE(ApplyNetworkSettings(server, s).Ok());
  EXPECT_FALSE(server.Running());
  EXPECT_FALSE(server.IsOpen());
}

}  // namespace
