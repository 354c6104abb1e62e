#include "remote/network_settings.h"

#include <gtest/gtest.h>

#include "keyer/keyer_control.h"
#include "support/engine_fixture.h"

namespace {

struct AddressCase {
  const char* Address;
  bool Numeric, Loopback;
};

class Addresses : public ::testing::TestWithParam<AddressCase> {};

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

INSTANTIATE_TEST_SUITE_P(Cases, Addresses,
                         ::testing::Values(AddressCase{"127.0.0.1", true, true},
                                           AddressCase{"127.12.0.9", true, true},
                                           AddressCase{"::1", true, true},
                                           AddressCase{"::ffff:127.0.0.1", true, true},
                                           AddressCase{"0.0.0.0", true, false},
                                           AddressCase{"::", true, false},
                                           AddressCase{"192.168.1.20", true, false},
                                           AddressCase{"::ffff:10.0.0.1", true, false},
                                           AddressCase{"128.0.0.1", true, false},
                                           AddressCase{"localhost", false, false},
                                           AddressCase{" 127.0.0.1", false, false},
                                           AddressCase{"", false, false}));

TEST(NetworkSettings, DefaultsAreOffOnTheLoopbackAtCwdaemonsPort) {
  const NetworkSettings s;
  EXPECT_FALSE(s.Enabled);
  EXPECT_EQ(s.Port, 6789);
  EXPECT_EQ(s.Address, "127.0.0.1");
  EXPECT_FALSE(IsValidNetworkPort(0));
  EXPECT_TRUE(IsValidNetworkPort(1));
  EXPECT_TRUE(IsValidNetworkPort(65535));
  EXPECT_FALSE(IsValidNetworkPort(65536));
}

using ApplyNetwork = EngineTest;

// A port nothing listens on just now.
std::uint16_t FreePort() {
  RemoteServer probe;
  EXPECT_TRUE(probe.Open("127.0.0.1", 0).Ok());
  return probe.Port();
}

TEST_F(ApplyNetwork, StartsKeepsRebindsAndStops) {
  StartAtRest();
  RemoteServer server;
  NetworkSettings s;
  s.Port = FreePort();
  EXPECT_TRUE(ApplyNetworkSettings(server, s).Ok());
  EXPECT_FALSE(server.Running());  // off by default

  s.Enabled = true;
  SetWPM(30);
  ASSERT_TRUE(ApplyNetworkSettings(server, s).Ok());
  EXPECT_TRUE(server.Running());
  EXPECT_EQ(server.Address(), "127.0.0.1");
  EXPECT_EQ(server.Port(), s.Port);
  EXPECT_EQ(server.Defaults().Wpm, 30);  // what ESC 0 returns to
  const RemoteSession* session = server.Session();

  SetWPM(20);
  ASSERT_TRUE(ApplyNetworkSettings(server, s).Ok());
  EXPECT_EQ(server.Session(), session);  // same address and port: kept as it was
  EXPECT_EQ(server.Defaults().Wpm, 20);

  s.Port = FreePort();
  ASSERT_TRUE(ApplyNetworkSettings(server, s).Ok());
  EXPECT_EQ(server.Port(), s.Port);

  s.Port = 0;
  EXPECT_NE(ApplyNetworkSettings(server, s).Error.find("port 0"), std::string::npos);
  EXPECT_FALSE(server.Running());

  s.Port = FreePort();
  ASSERT_TRUE(ApplyNetworkSettings(server, s).Ok());
  s.Enabled = false;
  EXPECT_TRUE(ApplyNetworkSettings(server, s).Ok());
  EXPECT_FALSE(server.Running());
  EXPECT_FALSE(server.IsOpen());
}

}  // namespace
