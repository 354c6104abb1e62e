/*
 * Applies a TPrefs and a pair of port entries to a running engine, then reads the result back from
 * the Keyer fields and PaddleThread. The table covers the choice of key and paddle port,
 * PortSlotBases is checked on its own, and the last two tests cover timing and keying values. Each
 * engine test calls StartAtRest before applying, so the expected values are changes from the
 * start-up state.
 */
#include "settings/apply_settings.h"

#include <gtest/gtest.h>

#include "keyer/paddle.h"
#include "support/engine_fixture.h"

namespace {

struct PortCase {
  const char* Name;
  std::int32_t Port;
  // Indexed by Port; an entry lies two above its port's base (0x37A for base 0x378), and 0 means
  // not found.
  std::array<std::uint16_t, 2> Entries;
  bool Paddle;
  std::uint16_t KeyPort;     // after applying, from the start-up's 890
  std::uint16_t PaddlePort;  // 0: no paddle
};

class ApplyPortTest : public EngineTest, public ::testing::WithParamInterface<PortCase> {
 protected:
  // PaddleClose comes first, so no paddle thread is still running when the base fixture takes the
  // engine down.
  void TearDown() override {
    PaddleClose();
    EngineTest::TearDown();
  }
};

TEST_P(ApplyPortTest, KeysThePortFoundAndNeverAnAddressFromAMissingOne) {
  const PortCase& c = GetParam();
  StartAtRest();
  TPrefs prefs;
  prefs.Port = c.Port;
  prefs.PaddleEnabled = c.Paddle;
  ApplyPrefsToEngine(prefs, c.Entries);
  EXPECT_EQ(Keyer.KeyPort, c.KeyPort);
  EXPECT_EQ(Keyer.PaddlePort, c.PaddlePort);
  EXPECT_EQ(Keyer.PttPort, 888) << "the PTT line never moves with the port choice";
  EXPECT_EQ(PaddleThread != nullptr, c.Paddle) << "the thread runs while the paddle is enabled";
}

// A found port is keyed at its entry, with the paddle one below: 0x27A gives 0x279. An index
// outside 0 and 1 keeps the start-up 890, which is also 0x37A, so the Lpt2 rows are the ones that
// show the key port moving.
INSTANTIATE_TEST_SUITE_P(
    Ports, ApplyPortTest,
    ::testing::Values(PortCase{"Lpt1", 0, {0x37A, 0x27A}, false, 0x37A, 0},
                      PortCase{"Lpt2WithPaddle", 1, {0x37A, 0x27A}, true, 0x27A, 0x279},
                      PortCase{"Lpt1WithPaddle", 0, {0x37A, 0x27A}, true, 0x37A, 0x379},
                      // Not found: the simulated port kept in the slot, no paddle.
                      PortCase{"Lpt2NotFound", 1, {0x37A, 0}, false, 0x27A, 0},
                      PortCase{"Lpt2NotFoundWithPaddle", 1, {0x37A, 0}, true, 0x27A, 0},
                      PortCase{"Lpt2NotFoundBesideLpt1At0x278", 1, {0x27A, 0}, false, 0x3BE, 0},
                      PortCase{"NeitherFoundWithPaddle", 0, {0, 0}, true, 0x37A, 0},
                      PortCase{"PortSevenWithPaddle", 7, {0x37A, 0x27A}, true, 890, 0},
                      PortCase{"NegativePort", -1, {0x37A, 0x27A}, false, 890, 0}),
    [](const auto& test) { return std::string(test.param.Name); });

// A found entry gives its base by subtracting 2, and a missing one gets its slot's default, 0x378
// or 0x278. If the other slot already holds that default, 0x3BC is used instead, so the two never
// share an address.
TEST(PortSlotBases, KeepTheTwoPortsApart) {
  using Bases = std::array<std::uint16_t, 2>;
  EXPECT_EQ(PortSlotBases({0x37A, 0x27A}), (Bases{0x378, 0x278}));
  EXPECT_EQ(PortSlotBases({0, 0}), (Bases{0x378, 0x278}));
  EXPECT_EQ(PortSlotBases({0xBC02, 0}), (Bases{0xBC00, 0x278}));
  EXPECT_EQ(PortSlotBases({0x27A, 0}), (Bases{0x278, 0x3BC}));
  EXPECT_EQ(PortSlotBases({0, 0x37A}), (Bases{0x3BC, 0x378}));
}

TEST_F(EngineTest, ApplyingPassesIntegersAsTheEngineTakesThem) {
  StartAtRest();
  TPrefs prefs;
  prefs.Speed = 20;
  prefs.Weight = 55;
  prefs.LoopInterval = 1.5;
  prefs.LoopMax = 3;
  prefs.PTTBefore = 0;
  prefs.PTTAfter = 65536 + 30;  // cut to 16 bits: 30 ms
  ApplyPrefsToEngine(prefs, {0x37A, 0});
  // A dit at 20 WPM is 1200 / 20 = 60 ms; weight 55 makes it 60 * 55 / 50 = 66, and the gap takes
  // the rest of 120.
  EXPECT_EQ(Keyer.DitTicks, 66);
  EXPECT_EQ(Keyer.GapTicks, 54);
  EXPECT_EQ(Keyer.LoopWaitTicks, 1500u);
  EXPECT_EQ(Keyer.LoopMax, 3);
  EXPECT_EQ(Keyer.PttDelayTicks, 1) << "0 ms counts as one tick";
  EXPECT_EQ(Keyer.PttHoldTicks, 30);
}

TEST_F(EngineTest, ApplyingPassesTheKeyingOptionsAndTheirDefaultsPutThemBack) {
  StartAtRest();
  TPrefs prefs;
  prefs.PaddleMode = PaddleMode::Ultimatic;
  prefs.Ratio = 66;
  prefs.FarnsworthWPM = 15;
  prefs.KeyCompensation = 65536 + 10;  // cut to 16 bits: 10 ms
  ApplyPrefsToEngine(prefs, {0x37A, 0});
  EXPECT_EQ(Keyer.PaddleMode, PaddleMode::Ultimatic);
  // 190 is the default dah of 144 times 66 / 50, rounded down.
  EXPECT_EQ(Keyer.DahTicks, 190);
  EXPECT_EQ(Keyer.CharGapTicks, 380);
  EXPECT_EQ(Keyer.KeyCompTicks, 10);

  prefs.Ratio = -1;  // 65535 to the engine, which ignores it
  ApplyPrefsToEngine(prefs, {0x37A, 0});
  EXPECT_EQ(Keyer.DitDahRatio, 66);

  // The engine still holds ratio 66 here, so a dah of 144 shows that default preferences overwrite
  // earlier options.
  ApplyPrefsToEngine(TPrefs(), {0x37A, 0});
  EXPECT_EQ(Keyer.PaddleMode, PaddleMode::IambicB);
  EXPECT_EQ(Keyer.DahTicks, 144);
  EXPECT_EQ(Keyer.CharGapTicks, 144);
  EXPECT_EQ(Keyer.KeyCompTicks, 0);
}

}  // namespace
