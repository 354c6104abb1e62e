// Holding the lines released while a signal stops or ends the program, and
// the busy hook that tells a front-end the keyer has work.
#include <gtest/gtest.h>

#include "keyer/keyer_control.h"
#include "keyer/keyer_state.h"
#include "keyer/port_output.h"
#include "keyer/sequencer.h"
#include "keyer/text_queue.h"
#include "support/engine_fixture.h"

namespace {

// Checks, on simulated ports and a stepped clock, that a suspend releases key, PTT and tone and
// freezes the sequencer until a resume, and when the busy hook fires. The line helpers read the
// current register levels, while AnyWrite looks at the write logs, so a test clears those first to
// show that a hold stays silent. KeyingWithPtt brings a text to its first key down, the state in
// which both hold tests begin.
class Holds : public EngineTest {
 protected:
  void TearDown() override {
    // The hook outlives a test unless unset; clearing it first keeps the base teardown from
    // calling it.
    SetKeyerBusyHook(nullptr);
    EngineTest::TearDown();
  }
  bool Key() const { return (lpt1.Reg(Lpt1 + 2) & KeyDownValue) != 0; }
  bool Ptt() const { return (lpt1.Reg(Lpt1) & 0x08) != 0; }
  bool Tone() const { return (gate.Reg(0x61) & 0x03) != 0; }
  bool AnyWrite() const {
    return !lpt1.Writes.empty() || !gate.Writes.empty() || !pit.Writes.empty();
  }
  template <typename Done>
  bool StepUntil(Done done, int limit = 100000) {
    // The condition is tested before each step, so one that already holds costs no tick.
    for (int i = 0; i < limit && !done(); ++i) clock.Step(1);
    return done();
  }
  // Text keyed with PTT, stepped to its first key down.
  void KeyingWithPtt(std::string_view text) {
    StartAtRest();
    SetPTTEnabled(true);
    QueueText(text);
    // A failed ASSERT leaves only this helper, not the test that called it.
    ASSERT_TRUE(StepUntil([&] { return Key(); }));
    ASSERT_TRUE(Ptt() && Tone());
  }
};

TEST_F(Holds, AStopReleasesEverythingStandsStillAndGoesOnWithPttAndItsDelayFirst) {
  KeyingWithPtt("TT");
  KeyerSuspend();
  EXPECT_FALSE(Key() || Ptt() || Tone()) << "released in the handler, without the lock";

  ClearWrites();
  // Position and countdown must both survive the hold, so that keying goes on where it stopped.
  const std::uint16_t readPos = Keyer.ReadPos;
  const std::uint32_t countdown = Keyer.TickCountdown;
  EXPECT_TRUE(SequencerIdle()) << "the timer may park";
  clock.Step(5000);
  QueueText("E");
  SetPTT(true);  // any engine write meanwhile is dropped
  KeyerSettleSuspend();
  EXPECT_FALSE(AnyWrite());
  EXPECT_FALSE(Key() || Ptt() || Tone());
  EXPECT_EQ(Keyer.ReadPos, readPos);
  EXPECT_EQ(Keyer.TickCountdown, countdown);

  const std::uint64_t resumed = clock.Now();
  KeyerResume();
  EXPECT_FALSE(KeyerSuspended());
  EXPECT_TRUE(Ptt()) << "PTT back as the engine has it";
  ASSERT_TRUE(StepUntil([&] { return !IsSending(); }));
  const std::vector<Edge> key = KeyEdges();
  ASSERT_FALSE(key.empty());
  EXPECT_GE(key.front().Tick, resumed + Keyer.PttDelayTicks) << "the transmitter's PTT delay";
  EXPECT_EQ(key.back().Level, 0);
  EXPECT_EQ(PttEdges().back().Level, 0) << "the text ends with PTT off as ever";
}

TEST_F(Holds, AnExitHoldOutlastsAResumeAndKeyerClose) {
  KeyingWithPtt("TT");
  KeyerSuspendForExit();
  // An ordinary suspend and resume on top must not lift the exit hold.
  KeyerSuspend();
  KeyerResume();  // a SIGCONT while ending
  EXPECT_TRUE(KeyerSuspended());
  ClearWrites();
  clock.Step(5000);
  EXPECT_FALSE(AnyWrite());
  KeyerClose();
  EXPECT_FALSE(Key() || Ptt() || Tone());
  EXPECT_FALSE(clock.Running());
}

TEST_F(Holds, TheBusyHookRunsWhenAnOperationLeavesTheKeyerBusyAndNeverFromATick) {
  // Static because a lambda turned into a plain function pointer cannot capture a local.
  static int calls;
  calls = 0;
  SetKeyerBusyHook(+[]() noexcept { ++calls; });
  StartAtRest();
  ASSERT_TRUE(StepUntil([&] { return SequencerIdle(); }));
  // Drops any calls made during start-up.
  calls = 0;
  SetWPM(30);
  SetPTT(false);
  EXPECT_EQ(calls, 0) << "at rest";
  QueueText("E");
  EXPECT_GE(calls, 1);
  calls = 0;
  ASSERT_TRUE(StepUntil([&] { return SequencerIdle(); }));
  EXPECT_EQ(calls, 0);
}

}  // namespace
