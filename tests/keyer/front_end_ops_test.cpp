/*
 * Runs the operations a front end calls on the engine: queueing keys with a mark to follow them,
 * tuning, and reading back state and settings. The engine advances only when a test steps the
 * clock, so what happens between two steps falls on the same tick and edges can be compared
 * exactly. The tests share the global Keyer and its slot buffer, and look into both to see what a
 * call queued.
 */
#include "keyer/front_end_ops.h"

#include <gtest/gtest.h>

#include "keyer/paddle.h"
#include "keyer/sequencer.h"
#include "keyer/text_queue.h"
#include "support/engine_fixture.h"

namespace {

using FrontEndOps = EngineTest;

// The characters queued since rest, read back from the buffer's slots by
// their first code (enough to tell '(' , ')', 'E' and 'T' apart here).
std::vector<ElementCode> FirstCodes(int slots) {
  std::vector<ElementCode> codes;
  for (int s = 1; s <= slots; ++s) codes.push_back(BufferAt(SlotFirst(s)));
  return codes;
}

TEST_F(FrontEndOps, QueueKeysIsAllOrNothingWithinTheRun) {
  StartAtRest();
  EXPECT_EQ(FreeSlots(), SlotCount - 1) << "slot 256's end marker would land on slot 1";
  // 253 characters take slots 1 to 253, which leaves WriteSlot at 254 and two of the 255 slots
  // free.
  const std::string most(SlotCount - 3, 'E');
  ASSERT_TRUE(QueueKeys(most, QueueWrap::None));
  EXPECT_EQ(FreeSlots(), 2);
  EXPECT_FALSE(QueueKeys("EEE", QueueWrap::None)) << "three do not fit in two";
  EXPECT_EQ(Keyer.WriteSlot, SlotCount - 2) << "nothing of them was queued";
  ASSERT_TRUE(QueueKeys("EE", QueueWrap::None));
  EXPECT_EQ(FreeSlots(), 0);
  EXPECT_EQ(BufferAt(1), ElemDit) << "the first character is still there";

  // Once the sequencer has left slot 1, the last slot may be written.
  while (Keyer.ReadPos <= SlotSize) clock.Step(1);
  // The slot the sequencer has finished makes up for the one kept back, so slot 256 and its end
  // marker no longer overwrite unsent codes.
  EXPECT_EQ(FreeSlots(), 1);
  ASSERT_TRUE(QueueKeys("E", QueueWrap::None));
  EXPECT_EQ(FreeSlots(), 0) << "WriteSlot wrapped to 1 with the run under way";
  EXPECT_FALSE(QueueKeys("E", QueueWrap::None));
}

TEST_F(FrontEndOps, NoRoomWhileAWholeLoadIsSent) {
  StartAtRest();
  SendText("TEST");
  clock.Step(5);
  // Text loaded with SendText leaves no free slots while it is being sent, however short it is;
  // keys are refused rather than mixed into it.
  EXPECT_EQ(FreeSlots(), 0);
  EXPECT_FALSE(QueueKeys("E", QueueWrap::None));
}

TEST_F(FrontEndOps, TheWrapFollowsPttControlAndCountsInTheRoom) {
  StartAtRest();
  SetPTTEnabled(true);
  ASSERT_TRUE(QueueKeys("E", QueueWrap::PttControl));
  ASSERT_TRUE(QueueKeys("T", QueueWrap::None));
  // The wrap takes slots of its own: '(' E ')' fill slots 1 to 3, and the unwrapped T follows in
  // slot 4.
  EXPECT_EQ(FirstCodes(4), (std::vector<ElementCode>{ElemPttOn, ElemDit, ElemPttOff, ElemDah}));

  // One less than the free slots, so these keys fit alone but not with the two wrap characters
  // added.
  const std::string rest(static_cast<std::size_t>(FreeSlots()) - 1, 'E');
  EXPECT_FALSE(QueueKeys(rest, QueueWrap::PttControl)) << "with '(' and ')' it is two too long";
  EXPECT_TRUE(QueueKeys(rest, QueueWrap::None));

  SetPTTEnabled(false);
  AbortSending();
  // Gives the engine time to come back to rest, where queueing starts at slot 1 again. That slot
  // held ElemPttOn from the first call, so a dit there can only come from the new one.
  clock.Step(300);
  ASSERT_TRUE(QueueKeys("E", QueueWrap::PttControl));
  EXPECT_EQ(FirstCodes(1), (std::vector<ElementCode>{ElemDit})) << "no wrap without PTT control";
}

TEST_F(FrontEndOps, EmptyKeysQueueNothingAndGiveTheMarkSoFar) {
  StartAtRest();
  SetPTTEnabled(true);
  const std::optional<QueueMark> first = QueueKeys("E", QueueWrap::None);
  // Empty keys are a success, not a refusal: the result holds a mark, with the tag of the last
  // characters queued.
  const std::optional<QueueMark> empty = QueueKeys("", QueueWrap::PttControl);
  ASSERT_TRUE(first && empty);
  EXPECT_EQ(empty->Tag, first->Tag);
  EXPECT_EQ(Keyer.WriteSlot, 2) << "no '(' and ')' around nothing";
}

TEST_F(FrontEndOps, AMarkPerCharacterFollowsEachOne) {
  StartAtRest();
  std::vector<QueueMark> marks;
  // All three are queued before the clock moves. The dereference relies on there being room for
  // each character.
  for (char c : std::string("EET")) marks.push_back(*QueueKeys(std::string(1, c), QueueWrap::None));
  std::vector<std::uint64_t> keyedAt(marks.size(), 0);
  for (int i = 0; i < 2000; ++i) {
    clock.Step(1);
    for (std::size_t m = 0; m < marks.size(); ++m) {
      // Zero means not keyed yet, so only the first tick at which the mark reads Keyed is kept.
      if (keyedAt[m] == 0 && MarkState(marks[m]) == QueueMarkState::Keyed) keyedAt[m] = clock.Now();
    }
  }
  // Each is keyed once its own character and gap are over, in order.
  const auto edges = KeyEdges();
  // Two edges for each of the three characters. Edge 1 is the first character's key-up and edge 2
  // the second's key-down, so a mark must change in the gap between them.
  ASSERT_EQ(edges.size(), 6u);
  EXPECT_GT(keyedAt[0], edges[1].Tick);
  EXPECT_LT(keyedAt[0], edges[2].Tick);
  EXPECT_GT(keyedAt[1], edges[3].Tick);
  EXPECT_LT(keyedAt[1], edges[4].Tick);
  EXPECT_GT(keyedAt[2], edges[5].Tick);
}

// PTT is switched only when the engine has PTT control and the caller asks for it; either one
// alone leaves the line off and the lead at 0 ms.
struct TuneCase {
  const char* Name;
  bool PttControl;  // the engine's setting
  bool WithPtt;     // what the caller asks
  bool SideTone;
  bool PttSwitched;  // expected
};
void PrintTo(const TuneCase& c, std::ostream* os) {
  *os << c.Name;
}

class Tune : public EngineTest, public ::testing::WithParamInterface<TuneCase> {};

TEST_P(Tune, KeysDownAfterTheLeadAndReleasesEverything) {
  const TuneCase& c = GetParam();
  StartAtRest();
  SetPTTEnabled(c.PttControl);
  SetPTTTimes(30, 40);
  SetSideTone(c.SideTone);
  QueueText("E");  // a tune pauses the sequencer: text waits behind it
  ClearWrites();

  const std::uint64_t start = clock.Now();
  // Returns the lead without waiting for it: the caller lets DelayMs pass and then calls
  // TuneKeyDown. The test waits 100 ticks, longer than the 30, to show that no key-down comes by
  // itself.
  const TuneLead lead = TuneStart(c.WithPtt);
  EXPECT_EQ(lead.PttOn, c.PttSwitched);
  EXPECT_EQ(lead.DelayMs, c.PttSwitched ? 30u : 0u);
  EXPECT_EQ(PTTState(), c.PttSwitched);
  clock.Step(100);
  EXPECT_TRUE(KeyEdges().empty()) << "no key down before TuneKeyDown";
  TuneKeyDown();
  EXPECT_EQ(KeyEdges(), (std::vector<Edge>{{start + 100, 1}}));
  EXPECT_EQ(ToneEdges().size(), c.SideTone ? 1u : 0u);
  clock.Step(500);
  EXPECT_EQ(KeyEdges().size(), 1u) << "the paused sequencer leaves the key down";

  // Takes back the PttOn that TuneStart reported, so the stop knows whether this tune switched the
  // line.
  TuneStop(lead.PttOn);
  EXPECT_EQ(KeyEdges().back(), (Edge{start + 600, 0}));
  // Bits 0 and 1 of port 0x61 are the PC speaker's timer gate and data enable.
  EXPECT_FALSE(gate.Reg(0x61) & 0x03) << "tone off";
  EXPECT_FALSE(IsPaused());
  // With PTT control the line is checked only after the queued text has had time to end.
  if (!c.PttControl) {
    EXPECT_FALSE(PTTState());
  }
  clock.Step(2000);
  EXPECT_FALSE(PTTState()) << "the text behind the tune ends with PTT off";
  // Bit 0 of LPT1's control register is the key line, so the key must be up as well.
  EXPECT_FALSE(lpt1.Reg(Lpt1 + 2) & 0x01);
}

INSTANTIATE_TEST_SUITE_P(Cases, Tune,
                         ::testing::Values(TuneCase{"PttControlAsked", true, true, true, true},
                                           TuneCase{"PttControlNotAsked", true, false, true, false},
                                           TuneCase{"NoPttControl", false, true, true, false},
                                           TuneCase{"NoSideTone", false, false, false, false}),
                         [](const auto& test) { return test.param.Name; });

TEST_F(FrontEndOps, RestAndTheSequencersViewThroughAText) {
  KeyerInit(1);
  EXPECT_FALSE(KeyerAtRest()) << "the start-up's wait";
  clock.Step(11);
  EXPECT_TRUE(KeyerAtRest());
  // Rest comes before idle: the wait is over at tick 11, but the buffer is reset by the tick after
  // it.
  EXPECT_FALSE(SequencerIdle()) << "until a tick at rest has reset the buffer";
  clock.Step(1);
  SequencerView v = ViewSequencer();
  EXPECT_TRUE(v.AtRest);
  EXPECT_TRUE(v.Idle);
  EXPECT_TRUE(v.Running);
  EXPECT_TRUE(v.ReadsCode);
  EXPECT_EQ(v.Code, ElemEndText);

  QueueChar('E');
  v = ViewSequencer();
  // Queueing alone ends the rest, before any tick has run, because the dit already stands at the
  // position to be read.
  EXPECT_FALSE(v.AtRest);
  EXPECT_EQ(v.WriteSlot, 2);
  EXPECT_EQ(v.Code, ElemDit);
  clock.Step(1);
  v = ViewSequencer();
  EXPECT_FALSE(v.ReadsCode) << "the dit's count is under way";
  // The position moves on as soon as a code is taken, so during the dit it already points at the
  // code behind it.
  EXPECT_EQ(v.ReadPos, 2);

  PauseSending();
  v = ViewSequencer();
  EXPECT_FALSE(v.Running);
  ResumeSending();
  // The limit makes a sequencer that never comes to rest fail the next check instead of hanging
  // the test.
  for (int i = 0; i < 1000 && !KeyerAtRest(); ++i) clock.Step(1);
  EXPECT_TRUE(KeyerAtRest());
  EXPECT_EQ(KeyEdges().size(), 2u);
}

TEST_F(FrontEndOps, SettingsAsTheEngineHoldsThem) {
  StartAtRest();
  SetWPM(32);
  SetWeight(60);
  SetPitch(650);
  SetSideTone(false);
  SetPTTEnabled(true);
  SetPTTTimes(0, 120);  // 0 ms is one tick
  const KeyerSettings s = ReadKeyerSettings();
  EXPECT_EQ(s.Wpm, 32);
  EXPECT_EQ(s.WeightPercent, 60);
  EXPECT_EQ(s.PitchHz, 650);
  EXPECT_FALSE(s.SideTone);
  EXPECT_TRUE(s.PttEnabled);
  EXPECT_EQ(s.PttDelayMs, 1);
  EXPECT_EQ(s.PttHoldMs, 120);
}

TEST_F(FrontEndOps, KeyingOptionsAsTheEngineHoldsThem) {
  StartAtRest();
  // The values before any setter is called. Those set below differ from them and from one another,
  // so a setter that reached the wrong field would show.
  KeyerSettings s = ReadKeyerSettings();
  EXPECT_EQ(s.Paddle, PaddleMode::IambicB);
  EXPECT_FALSE(s.PaddleReverse);
  EXPECT_EQ(s.DitDahRatio, 50);
  EXPECT_EQ(s.FarnsworthWpm, 0);
  EXPECT_EQ(s.KeyCompensationMs, 0);
  SetPaddleMode(PaddleMode::Ultimatic);
  SetPaddleReverse(true);
  SetDitDahRatio(40);
  SetFarnsworthWpm(12);
  SetKeyCompensation(15);
  s = ReadKeyerSettings();
  EXPECT_EQ(s.Paddle, PaddleMode::Ultimatic);
  EXPECT_TRUE(s.PaddleReverse);
  EXPECT_EQ(s.DitDahRatio, 40);
  EXPECT_EQ(s.FarnsworthWpm, 12);
  EXPECT_EQ(s.KeyCompensationMs, 15);
}

TEST_F(FrontEndOps, TheCharSentFlagIsTakenOnce) {
  StartAtRest();
  EXPECT_FALSE(TakeCharSent());
  QueueChar('E');
  // Loads the flag directly, because TakeCharSent would clear it before the check below.
  for (int i = 0; i < 200 && !Keyer.CharSentFlag.load(); ++i) clock.Step(1);
  EXPECT_TRUE(TakeCharSent());
  EXPECT_FALSE(TakeCharSent()) << "taking clears it";
  RaiseCharSent();
  EXPECT_TRUE(TakeCharSent());
}

}  // namespace
