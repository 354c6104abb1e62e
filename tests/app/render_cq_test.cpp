// End to end: the repeating CQ call and the speed prefix of a whole load.
#include <gtest/gtest.h>

#include "render_fixture.h"

namespace {

// The key-down groups separated by at least gapMs of key up.
std::vector<std::vector<Interval>> Passes(const std::vector<CsvEdge>& edges, std::uint64_t gapMs) {
  std::vector<std::vector<Interval>> passes(1);
  for (const Interval& i : KeyIntervals(edges)) {
    if (!i.Down && i.Ms >= gapMs) {
      passes.emplace_back();
    } else if (i.Down) {
      passes.back().push_back(i);
    }
  }
  return passes;
}

TEST_F(RenderTest, CqRepeatsLoopMaxTimesWithTheIntervalBetween) {
  const auto edges = Edges({"--cq", "--loop-max", "3", "--loop-interval", "0.5", "CQ TEST"});
  EXPECT_EQ(DecodeMorse(edges), "CQ TEST CQ TEST CQ TEST");
  EXPECT_EQ(Passes(edges, 500).size(), 3u);
  // The interval follows the last pass too, and the run ends at rest after
  // it: the last dah's key-up, its character gap and end (145 ms), the
  // loop wait's own tick and 500 ms, and the tick of the pass count.
  const RenderRun r =
      Run({"--cq", "--loop-max", "3", "--loop-interval", "0.5", "-o", PathOf("cq.wav"), "CQ TEST"});
  ASSERT_EQ(r.Status, 0) << r.Err;
  const std::uint64_t lastUp = LineEdges(edges, "key").back().TimeMs;
  EXPECT_EQ(ReadAudio(PathOf("cq.wav")).Samples.size(), 48 * (lastUp + 145 + 1 + 500 + 1));
}

TEST_F(RenderTest, CqPassCounts) {
  EXPECT_EQ(Passes(Edges({"--cq", "--loop-interval", "0.3", "TEST"}), 300).size(), 15u);
  EXPECT_EQ(Passes(Edges({"--cq", "--loop-max", "0", "TEST"}), 300).size(), 1u);
  EXPECT_EQ(Passes(Edges({"--cq", "--loop-max", "1", "TEST"}), 300).size(), 1u);
}

// With PTT control each pass is its own transmission: PTT on before its
// first element (after the doubled '(' and their delays), off right behind
// its last character, and off through every loop interval.
TEST_F(RenderTest, CqWithPttSwitchesPerPass) {
  const auto edges = Edges(
      {"--cq", "--ptt", "--ptt-delay", "20", "--loop-max", "2", "--loop-interval", "0.4", "TEST"});
  const auto ptt = LineEdges(edges, "ptt");
  ASSERT_EQ(ptt.size(), 4u);
  const auto passes = Passes(edges, 400);
  ASSERT_EQ(passes.size(), 2u);
  for (int p = 0; p < 2; ++p) {
    const CsvEdge& on = ptt[2 * p];
    const CsvEdge& off = ptt[2 * p + 1];
    EXPECT_EQ(on.Value, 1);
    EXPECT_EQ(off.Value, 0);
    // '(' '(': PTT on, 20 ms delay, end of character, twice: 2 x 23 ticks.
    EXPECT_EQ(passes[p].front().StartMs, on.TimeMs + 46);
    // The last T's dah, its character gap (146 ms), then the ')'.
    const Interval& last = passes[p].back();
    EXPECT_EQ(off.TimeMs, last.StartMs + last.Ms + 146);
  }
  EXPECT_GE(ptt[2].TimeMs - ptt[1].TimeMs, 400u);
}

struct PrefixCase {
  const char* Text;
  std::uint64_t DitMs;  // DitTicks + 1
};

class SpeedPrefix : public RenderTest, public ::testing::WithParamInterface<PrefixCase> {};

TEST_P(SpeedPrefix, SetsTheSpeedOrLeavesIt) {
  const auto edges = Edges({"--cq", "--loop-max", "2", GetParam().Text});
  EXPECT_EQ(DecodeMorse(edges), "A A");  // the prefix itself is never sent
  EXPECT_EQ(KeyIntervals(edges).front().Ms, GetParam().DitMs);
}

INSTANTIATE_TEST_SUITE_P(Prefixes, SpeedPrefix,
                         ::testing::Values(PrefixCase{">30A", 41}, PrefixCase{">99A", 49},
                                           PrefixCase{">-5A", 49}, PrefixCase{">5 A", 241}));

// Behind the PTT wrap the '>' is an ordinary, undefined character: the text
// ends right after PTT went on, and PTT is released with it.
TEST_F(RenderTest, SpeedPrefixBehindThePttWrapEndsTheText) {
  const RenderRun r = Run({"--edges", PathOf("e.csv"), "--cq", "--ptt", ">30E"});
  ASSERT_EQ(r.Status, 0) << r.Err;
  EXPECT_EQ(r.Err,
            "tavok-render: warning: the keyer ended the text at \">\" (line 1, column 1), a "
            "character without a code\n");
  const auto edges = ReadEdges(PathOf("e.csv"));
  EXPECT_TRUE(LineEdges(edges, "key").empty());
  EXPECT_EQ(LineEdges(edges, "ptt").size(), 2u);
  EXPECT_EQ(LineEdges(edges, "ptt").back().Value, 0);
}

}  // namespace
