#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "keyer/paddle.h"
#include "keyer/text_queue.h"
#include "support/engine_fixture.h"

namespace {

struct TimingRow {
  std::uint16_t Wpm, Weight, Dit, Dah, Gap, CharGap;
};
void PrintTo(const TimingRow& r, std::ostream* os) {
  *os << r.Wpm << " WPM, weight " << r.Weight;
}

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

INSTANTIATE_TEST_SUITE_P(
    Rows, TimingTable,
    ::testing::Values(TimingRow{25, 50, 48, 144, 48, 144}, TimingRow{13, 50, 92, 276, 92, 276},
                      TimingRow{18, 50, 66, 198, 66, 198}, TimingRow{60, 50, 20, 60, 20, 60},
                      TimingRow{1, 50, 1200, 3600, 1200, 3600}, TimingRow{25, 60, 57, 171, 38, 114},
                      TimingRow{1, 60, 1439, 4317, 960, 2880}, TimingRow{20, 55, 66, 198, 54, 162},
                      TimingRow{25, 75, 72, 216, 24, 72}, TimingRow{45, 25, 13, 39, 40, 120},
                      TimingRow{25, 0, 0, 0, 96, 288}, TimingRow{25, 100, 96, 288, 0, 0}),
    [](const auto& test) {
      return "Wpm" + std::to_string(test.param.Wpm) + "Weight" + std::to_string(test.param.Weight);
    });

struct OptionRow {
  std::uint16_t Wpm, Weight, Ratio, Farnsworth, Dit, Dah, Gap, CharGap;
};
void PrintTo(const OptionRow& r, std::ostream* os) {
  *os << r.Wpm << " WPM, weight " << r.Weight << ", ratio " << r.Ratio << ", Farnsworth "
      << r.Farnsworth;
}

class OptionTable : public EngineTest, public ::testing::WithParamInterface<OptionRow> {};

TEST_P(OptionTable, ConvertsWithTheSpeed) {
  const OptionRow r = GetParam();
  KeyerInit(1);
  SetWeight(r.Weight);
  SetDitDahRatio(r.Ratio);
  SetFarnsworthWpm(r.Farnsworth);
  SetWPM(r.Wpm);
  EXPECT_EQ(Keyer.DitTicks, r.Dit);
  EXPECT_EQ(Keyer.DahTicks, r.Dah);
  EXPECT_EQ(Keyer.GapTicks, r.Gap);
  EXPECT_EQ(Keyer.CharGapTicks, r.CharGap);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, OptionTable,
    ::testing::Values(
        OptionRow{25, 50, 50, 0, 48, 144, 48, 144},
        // The dah is 3 * ratio / 50 dits, truncated to whole ticks.
        OptionRow{25, 50, 33, 0, 48, 95, 48, 144}, OptionRow{25, 50, 66, 0, 48, 190, 48, 144},
        OptionRow{25, 60, 40, 0, 57, 136, 38, 114}, OptionRow{1, 50, 66, 0, 1200, 4752, 1200, 3600},
        // Only the character gap stretches; at or above the
        // speed Farnsworth is off.
        OptionRow{25, 50, 50, 15, 48, 144, 48, 410}, OptionRow{25, 60, 50, 15, 57, 171, 38, 394},
        OptionRow{20, 50, 66, 10, 60, 237, 60, 642}, OptionRow{18, 50, 50, 5, 66, 198, 66, 1648},
        OptionRow{60, 50, 50, 1, 20, 60, 20, 9893}, OptionRow{25, 50, 50, 25, 48, 144, 48, 144},
        OptionRow{25, 50, 50, 30, 48, 144, 48, 144}));

// Whatever the speeds, weight and ratio, the standard word "PARIS " (10 dits,
// 4 dahs, 10 element gaps, 6 character gaps) counts down the time of 50
// units at the Farnsworth speed, short only by the truncation of its codes.
TEST_F(EngineTest, FarnsworthSpacingKeepsTheWordAtTheLowerSpeed) {
  KeyerInit(1);
  const struct {
    std::uint16_t Wpm, Weight, Ratio, Farnsworth;
  } cases[] = {
      {25, 50, 50, 15}, {40, 50, 50, 12}, {30, 65, 50, 18}, {35, 40, 60, 20}, {60, 50, 33, 59}};
  for (const auto& c : cases) {
    SetWeight(c.Weight);
    SetDitDahRatio(c.Ratio);
    SetFarnsworthWpm(c.Farnsworth);
    SetWPM(c.Wpm);
    const int word =
        10 * Keyer.DitTicks + 4 * Keyer.DahTicks + 10 * Keyer.GapTicks + 6 * Keyer.CharGapTicks;
    const int expected = 60000 / c.Farnsworth;  // ms of one word at that speed
    EXPECT_LE(word, expected) << c.Wpm << "/" << c.Farnsworth;
    EXPECT_GT(word, expected - 6) << c.Wpm << "/" << c.Farnsworth;
  }
}

struct KeyedRow {
  const char* Name;
  std::uint16_t Wpm, Ratio, Farnsworth, CompensationMs;
  const char* Text;
  std::vector<std::uint64_t> Durations;  // between successive key-line edges
};
void PrintTo(const KeyedRow& r, std::ostream* os) {
  *os << r.Name;
}

class KeyedTimeline : public EngineTest, public ::testing::WithParamInterface<KeyedRow> {};

// Each row starts from other values, so the defaults are set back, not just
// left alone.
TEST_P(KeyedTimeline, OfAShortText) {
  const KeyedRow& r = GetParam();
  StartAtRest();
  SetDitDahRatio(60);
  SetFarnsworthWpm(10);
  SetKeyCompensation(20);
  SetWPM(r.Wpm);
  SetDitDahRatio(r.Ratio);
  SetFarnsworthWpm(r.Farnsworth);
  SetKeyCompensation(r.CompensationMs);
  QueueText(r.Text);
  clock.Step(6000);
  std::vector<std::uint64_t> d;
  const std::vector<Edge> edges = KeyEdges();
  for (std::size_t i = 1; i < edges.size(); ++i) d.push_back(edges[i].Tick - edges[i - 1].Tick);
  EXPECT_EQ(d, r.Durations);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, KeyedTimeline,
    ::testing::Values(
        // Down 49, up 49, down 145, up 146 to the next character; a word space
        // of 341 ticks up.
        KeyedRow{
            "Defaults", 25, 50, 0, 0, "AA A", {49, 49, 145, 146, 49, 49, 145, 341, 49, 49, 145}},
        KeyedRow{
            "Ratio66", 25, 66, 0, 0, "AA A", {49, 49, 191, 146, 49, 49, 191, 341, 49, 49, 191}},
        KeyedRow{"Ratio33", 25, 33, 0, 0, "AA A", {49, 49, 96, 146, 49, 49, 96, 341, 49, 49, 96}},
        // Character gap 410: 412 between characters, 2 * 410 + 48 + 5 for the
        // word space.
        KeyedRow{"Farnsworth15",
                 25,
                 50,
                 15,
                 0,
                 "AA A",
                 {49, 49, 145, 412, 49, 49, 145, 873, 49, 49, 145}},
        // 10 ticks more down, 10 less up in the gap behind; the space
        // character's own gaps follow no key-down and stay whole.
        KeyedRow{"Compensation10",
                 25,
                 50,
                 0,
                 10,
                 "AA A",
                 {59, 39, 155, 136, 59, 39, 155, 331, 59, 39, 155}},
        // Ratio 66 shortens the Farnsworth gap to 380 to keep the word's time.
        KeyedRow{"AllTogether",
                 25,
                 66,
                 15,
                 10,
                 "AA A",
                 {59, 39, 201, 372, 59, 39, 201, 803, 59, 39, 201}},
        // At 60 WPM the 20-tick gap cannot give back 30 ticks: it keeps its own
        // tick. 'I' ends with an element gap and the word gap.
        KeyedRow{"CompensationLongerThanTheGap", 60, 50, 0, 30, "II", {51, 1, 51, 63, 51, 1, 51}}),
    [](const auto& test) { return std::string(test.param.Name); });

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

TEST_F(Setters, KeyingOptionsOutOfRangeAreIgnoredAndKeyerInitRestoresTheDefaults) {
  KeyerInit(1);
  SetDitDahRatio(32);
  SetDitDahRatio(67);
  SetFarnsworthWpm(100);
  SetKeyCompensation(251);
  EXPECT_EQ(Keyer.DitDahRatio, 50);
  EXPECT_EQ(Keyer.DahTicks, 144);
  EXPECT_EQ(Keyer.FarnsworthWpm, 0);
  EXPECT_EQ(Keyer.KeyCompTicks, 0);

  // The options stay as the speed changes and apply again to each speed.
  SetDitDahRatio(60);
  SetFarnsworthWpm(15);
  SetKeyCompensation(250);
  SetPaddleMode(PaddleMode::Bug);
  SetWPM(15);
  EXPECT_EQ(Keyer.DahTicks, 288);
  EXPECT_EQ(Keyer.CharGapTicks, 240) << "Farnsworth at the speed itself is off";
  SpeedUp();
  SetWPM(30);
  EXPECT_EQ(Keyer.DahTicks, 144);
  EXPECT_EQ(Keyer.CharGapTicks, 437);
  EXPECT_EQ(Keyer.KeyCompTicks, 250);

  KeyerInit(2);  // a 2 ms tick
  EXPECT_EQ(Keyer.PaddleMode, PaddleMode::IambicB);
  EXPECT_EQ(Keyer.DitDahRatio, 50);
  EXPECT_EQ(Keyer.FarnsworthWpm, 0);
  EXPECT_EQ(Keyer.KeyCompTicks, 0);
  EXPECT_EQ(Keyer.DahTicks, 3 * Keyer.DitTicks);
  EXPECT_EQ(Keyer.CharGapTicks, 3 * Keyer.GapTicks);
  SetKeyCompensation(25);
  EXPECT_EQ(Keyer.KeyCompTicks, 12) << "milliseconds to ticks, truncated";
}

}  // namespace
