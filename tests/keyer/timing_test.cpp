#include <gtest/gtest.h>

#include "support/engine_fixture.h"

namespace {

struct TimingRow {
  std::uint16_t Wpm, Weight, Dit, Dah, Gap, CharGap;
};
void PrintTo(const TimingRow& r, std::ostream* os) { *os << r.Wpm << " WPM, weight " << r.Weight; }

class TimingTable : public EngineTest, public ::testing::WithParamInterface<TimingRow> {};

TEST_P(TimingTable, ConvertsInExtendedPrecision) {
  const TimingRow r = GetParam();
  KeyerInit(1);
  SetWeight(r.Weight);
  SetWPM(r.Wpm);
  EXPECT_EQ(Keyer.DitTicks, r.Dit);
  EXPECT_EQ(Keyer.DahTicks, r.Dah);
  EXPECT_EQ(Keyer.GapTicks, r.Gap);
  EXPECT_EQ(Keyer.CharGapTicks, r.CharGap);
  EXPECT_EQ(Keyer.Wpm, r.Wpm);
}

INSTANTIATE_TEST_SUITE_P(Rows, TimingTable,
                         ::testing::Values(TimingRow{25, 50, 48, 144, 48, 144},
                                           TimingRow{13, 50, 92, 276, 92, 276},
                                           TimingRow{18, 50, 66, 198, 66, 198},
                                           TimingRow{60, 50, 20, 60, 20, 60},
                                           TimingRow{1, 50, 1200, 3600, 1200, 3600},
                                           TimingRow{25, 60, 57, 171, 38, 114},
                                           TimingRow{1, 60, 1439, 4317, 960, 2880},
                                           TimingRow{20, 55, 66, 198, 54, 162},
                                           TimingRow{25, 75, 72, 216, 24, 72},
                                           TimingRow{45, 25, 13, 39, 40, 120},
                                           TimingRow{25, 0, 0, 0, 96, 288},
                                           TimingRow{25, 100, 96, 288, 0, 0}),
                         [](const auto& info) {
                           return "Wpm" + std::to_string(info.param.Wpm) + "Weight" +
                                  std::to_string(info.param.Weight);
                         });

using Setters = EngineTest;

TEST_F(Setters, OutOfRangeSpeedsAndWeightsChangeNothing) {
  KeyerInit(1);
  SetWPM(0);
  SetWPM(61);
  EXPECT_EQ(Keyer.Wpm, 25);
  EXPECT_EQ(Keyer.DitTicks, 48);
  SetWPM(60);
  SpeedUp();
  EXPECT_EQ(Keyer.Wpm, 60);
  SetWPM(1);
  SpeedDown();
  EXPECT_EQ(Keyer.Wpm, 1);
  // SetWeight(101) keeps the weight but recomputes at the current speed.
  SetWPM(25);
  Keyer.DitTicks = 0;
  SetWeight(101);
  EXPECT_EQ(Keyer.WeightPercent, 50);
  EXPECT_EQ(Keyer.DitTicks, 48);
}

TEST_F(Setters, BeforeStartUpOnlyTheLoopIntervalConverts) {
  SetWPM(30);
  SetPTTTimes(10, 10);
  EXPECT_EQ(Keyer.Wpm, 25);
  EXPECT_EQ(Keyer.PttDelayTicks, 50);
  SetLoopInterval(3.0);  // sets TickMicros to 1000 first
  EXPECT_EQ(Keyer.TickMicros, 1000);
  EXPECT_EQ(Keyer.LoopWaitTicks, 3000u);
}

TEST_F(Setters, PttTimesAndLoopIntervalInTicks) {
  KeyerInit(1);
  EXPECT_EQ(Keyer.PttDelayTicks, 50);
  EXPECT_EQ(Keyer.PttHoldTicks, 50);
  EXPECT_EQ(Keyer.LoopWaitTicks, 2000u);
  SetPTTTimes(0, 0);
  EXPECT_EQ(Keyer.PttDelayTicks, 1);
  EXPECT_EQ(Keyer.PttHoldTicks, 1);
  SetPTTTimes(250, 65535);
  EXPECT_EQ(Keyer.PttDelayTicks, 250);
  EXPECT_EQ(Keyer.PttHoldTicks, 65535);
  SetLoopInterval(70.5);
  EXPECT_EQ(Keyer.LoopWaitTicks, 70500u);
  SetLoopInterval(-1.0);
  EXPECT_EQ(Keyer.LoopWaitTicks, 0u);
}

}  // namespace
