#include "keyer/send_buffer.h"

#include <gtest/gtest.h>

#include "keyer/text_queue.h"
#include "support/engine_fixture.h"

namespace {

using SendBuffer = EngineTest;

TEST_F(SendBuffer, PositionsOutsideTheBufferReadAsGapAndEnd) {
  EXPECT_EQ(BufferAt(0), ElemGap);
  EXPECT_EQ(BufferAt(-5), ElemGap);
  EXPECT_EQ(BufferAt(4097), ElemEndText);
  BufferSet(4097, 1);  // ignored
  BufferSet(0, 1);
  EXPECT_EQ(BufferAt(4097), ElemEndText);
  EXPECT_EQ(SlotOf(16), 1);
  EXPECT_EQ(SlotOf(17), 2);
  EXPECT_EQ(SlotOf(4096), 256);
  EXPECT_EQ(SlotFirst(256), 4081);
}

TEST_F(SendBuffer, StartUpAndRest) {
  KeyerInit(1);
  EXPECT_EQ(BufferAt(1), ElemEndText);
  EXPECT_FALSE(Keyer.PaddleReady);  // until the first reset tick
  clock.Step(11);
  EXPECT_TRUE(Keyer.PaddleReady);
  EXPECT_EQ(Keyer.ReadPos, 1);
  EXPECT_EQ(PendingChars(), 0);
}

TEST_F(SendBuffer, PendingCharsThroughACharactersLife) {
  StartAtRest();
  QueueChar('T');  // dah, char gap, end char: positions 1, 2, 3
  EXPECT_EQ(Keyer.WriteSlot, 2);
  EXPECT_EQ(PendingChars(), 2);  // ReadPos 1 counts the slot it stands on
  clock.Step(1);                 // reads the dah at position 1
  EXPECT_EQ(Keyer.ReadPos, 2);
  EXPECT_EQ(PendingChars(), 1);
  // Run to the ElemEndChar's jump: ReadPos 17 and the 255 there ends it.
  while (Keyer.ReadPos != 17) clock.Step(1);
  EXPECT_EQ(PendingChars(), 1);
  clock.Step(1);
  EXPECT_EQ(Keyer.ReadPos, 1);
  EXPECT_EQ(Keyer.WriteSlot, 1);
  EXPECT_EQ(PendingChars(), 0);
}

TEST_F(SendBuffer, DeleteLastCharAtRestAndMidCharacter) {
  StartAtRest();
  DeleteLastChar();
  EXPECT_EQ(Keyer.WriteSlot, 1);
  EXPECT_EQ(BufferAt(1), ElemEndText);

  QueueChar('H');  // four dits
  clock.Step(3);   // dit keyed, countdown running, ReadPos 2
  ASSERT_EQ(Keyer.ReadPos, 2);
  DeleteLastChar();
  EXPECT_EQ(Keyer.WriteSlot, 1);
  for (int p = 1; p <= 16; ++p) EXPECT_EQ(BufferAt(p), ElemEndText) << p;
  // The dit under way runs out, then the next read finds 255 and ends it.
  clock.Step(48 - 2);
  EXPECT_EQ(lpt1.Reg(Lpt1 + 2), KeyDownValue);
  clock.Step(1);
  EXPECT_EQ(lpt1.Reg(Lpt1 + 2), KeyUpValue);
  EXPECT_EQ(Keyer.ReadPos, 1);
}

TEST_F(SendBuffer, DeleteLastCharLeavesAFinishedCharacter) {
  StartAtRest();
  QueueChar('E');
  QueueChar('T');
  while (Keyer.ReadPos < 17) clock.Step(1);  // 'E' finished, 'T' not started
  clock.Step(1);                             // 'T' started: ReadPos 18
  ASSERT_EQ(Keyer.ReadPos, 18);
  DeleteLastChar();  // removes 'T' (under way)
  EXPECT_EQ(Keyer.WriteSlot, 2);
  DeleteLastChar();  // 'E' was finished: nothing
  EXPECT_EQ(Keyer.WriteSlot, 2);
}

TEST_F(SendBuffer, The257thCharacterWrapsAndIsNotSent) {
  StartAtRest();
  PauseSending();
  for (int i = 0; i < 256; ++i) QueueChar('_');  // element gap, end char
  EXPECT_EQ(Keyer.WriteSlot, 1);
  for (int j = 1; j <= 16; ++j) EXPECT_EQ(BufferAt(j), ElemEndText);
  // The slots already passed are overwritten; the 256th slot is intact.
  EXPECT_EQ(BufferAt(SlotFirst(256)), ElemGap);
  QueueChar('T');  // the 257th goes into slot 1
  EXPECT_EQ(Keyer.WriteSlot, 2);
  EXPECT_EQ(BufferAt(1), ElemDah);
}

TEST_F(SendBuffer, ReadPosNeverWraps) {
  StartAtRest();
  // Put the sequencer on slot 256 over sixteen ElemNop codes.
  for (int j = 0; j < 16; ++j) BufferSet(SlotFirst(256) + j, 238);
  Keyer.ReadPos = static_cast<std::uint16_t>(SlotFirst(256));
  Keyer.WriteSlot = 5;
  clock.Step(16);
  EXPECT_EQ(Keyer.ReadPos, 4097);
  clock.Step(1);  // 4097 reads as ElemEndText
  EXPECT_EQ(Keyer.ReadPos, 1);
  EXPECT_EQ(Keyer.WriteSlot, 1);
}

TEST_F(SendBuffer, SixteenNopCodesPassInSixteenTicks) {
  StartAtRest();
  PauseSending();
  QueueChar('%');
  QueueChar('T');
  ResumeSending();
  clock.Step(16);
  EXPECT_EQ(Keyer.ReadPos, 17);
  EXPECT_EQ(lpt1.Reg(Lpt1 + 2), KeyUpValue);
  clock.Step(1);  // the dah of 'T' follows with no gap
  EXPECT_EQ(lpt1.Reg(Lpt1 + 2), KeyDownValue);
}

// The "has this been keyed" query a network client's reply waits on.
class QueueMarks : public EngineTest {
 protected:
  // Steps until the mark passes; returns the tick it passed on.
  std::uint64_t StepUntilPassed(const QueueMark& mark, std::uint64_t limit = 10000) {
    for (std::uint64_t i = 0; i < limit && !QueueMarkPassed(mark); ++i) clock.Step(1);
    return clock.Now();
  }
};

TEST_F(QueueMarks, PassOnlyAfterTheLastCharacterAndItsGap) {
  StartAtRest();
  EXPECT_TRUE(QueueMarkPassed(LastQueuedMark()));  // nothing queued: nothing to wait for
  QueueChar('E');
  const QueueMark afterE = LastQueuedMark();
  QueueChar('T');
  const QueueMark afterT = LastQueuedMark();
  EXPECT_FALSE(QueueMarkPassed(afterE));

  const std::uint64_t ePassed = StepUntilPassed(afterE);
  EXPECT_FALSE(QueueMarkPassed(afterT));
  const std::uint64_t tPassed = StepUntilPassed(afterT);
  // E: dit (48 + 1), word gap (144 + 1), end char. T: dah (144 + 1), char gap
  // (144 + 1), end char. Each passes on its end char's tick, never sooner.
  const std::uint64_t start = 12;
  EXPECT_EQ(ePassed, start + 49 + 145);
  EXPECT_EQ(tPassed, ePassed + 1 + 145 + 145);
  const auto edges = KeyEdges();
  ASSERT_EQ(edges.size(), 4u);
  EXPECT_EQ(tPassed - edges[3].Tick, 145u);  // the whole character gap after key up
}

TEST_F(QueueMarks, DiscardedTextPassesWhenTheBufferResets) {
  StartAtRest();
  QueueChar('T');
  QueueChar('T');
  const QueueMark aborted = LastQueuedMark();
  clock.Step(5);
  AbortSending();
  EXPECT_TRUE(QueueMarkPassed(aborted));

  clock.Step(200);
  ClearWrites();
  QueueChar('T');
  QueueChar('T');
  const QueueMark deleted = LastQueuedMark();
  DeleteLastChar();  // never keyed: the text ends at the 255s instead
  const std::uint64_t passed = StepUntilPassed(deleted);
  EXPECT_EQ(Keyer.ReadPos, 1);
  EXPECT_EQ(KeyEdges().size(), 2u);  // one T only
  EXPECT_GT(passed, KeyEdges()[1].Tick);
}

TEST_F(QueueMarks, KeyedAndDiscardedStayApartWhenLaterTextIsKeyed) {
  StartAtRest();
  QueueChar('E');
  const QueueMark keyed = LastQueuedMark();
  QueueChar('T');
  const QueueMark discarded = LastQueuedMark();
  EXPECT_EQ(MarkState(keyed), QueueMarkState::Pending);
  StepUntilPassed(keyed);
  EXPECT_EQ(MarkState(keyed), QueueMarkState::Keyed);
  EXPECT_EQ(MarkState(discarded), QueueMarkState::Pending);
  AbortSending();
  EXPECT_EQ(MarkState(discarded), QueueMarkState::Discarded);

  // Later characters carry higher stamps: keying them must not make the
  // aborted one look keyed, over many runs.
  for (int run = 0; run < 5; ++run) {
    clock.Step(300);
    QueueChar('E');
    StepUntilPassed(LastQueuedMark());
  }
  EXPECT_EQ(MarkState(keyed), QueueMarkState::Keyed);
  EXPECT_EQ(MarkState(discarded), QueueMarkState::Discarded);
}

// Which characters one return to rest took, and whether the text stopped at
// a character with no code or was cut where the sequencer stood.
TEST_F(QueueMarks, ADiscardTellsWhereTheRunStopped) {
  StartAtRest();
  const std::uint32_t e = LastQueuedMark().Tag + 1;
  QueueText("E,TT");  // the built-in table has no ',': the text ends there
  EXPECT_EQ(DiscardOf({e + 1}), std::nullopt) << "pending";
  StepUntilPassed(LastQueuedMark());
  EXPECT_EQ(DiscardOf({e}), std::nullopt) << "keyed";
  const DiscardedRun stopped{e, e + 3};  // the comma (From + 1) and all behind it
  for (std::uint32_t tag : {e + 1, e + 2, e + 3}) EXPECT_EQ(DiscardOf({tag}), stopped) << tag;
  EXPECT_EQ(KeyEdges().size(), 2u) << "the E alone";

  clock.Step(300);
  const std::uint32_t t = LastQueuedMark().Tag + 1;
  QueueText("TT");
  clock.Step(5);
  AbortSending();  // cut during the first T
  EXPECT_EQ(DiscardOf({t + 1}), (DiscardedRun{t - 1, t + 1}));
  // The older run is still told apart.
  EXPECT_EQ(DiscardOf({e + 2}), stopped);
}

TEST_F(QueueMarks, ADeletedCharacterIsDiscardedAndTheOneBeforeItKeyed) {
  StartAtRest();
  QueueChar('T');
  const QueueMark kept = LastQueuedMark();
  QueueChar('T');
  const QueueMark deleted = LastQueuedMark();
  DeleteLastChar();
  StepUntilPassed(deleted);
  EXPECT_EQ(MarkState(kept), QueueMarkState::Keyed);
  EXPECT_EQ(MarkState(deleted), QueueMarkState::Discarded);
}

TEST_F(QueueMarks, TypeAheadDuringACqLoopWaitsForItsPass) {
  StartAtRest();
  SetLoopInterval(0.1);
  QueueChar('E');  // stamps slot 1; the CQ text below overwrites it unstamped
  StepUntilPassed(LastQueuedMark());
  clock.Step(5);
  SendCQ("TEST");
  while (Keyer.ReadPos < SlotFirst(3)) clock.Step(1);
  // Typed into slot 1 while the pass is on slot 3: it is sent when the loop
  // comes back to slot 1, and the end chars of slots 3 to 5 do not count.
  QueueChar('E');
  const QueueMark typed = LastQueuedMark();
  while (Keyer.ReadPos != 1 || Keyer.TickCountdown != 0) {
    clock.Step(1);
    ASSERT_FALSE(QueueMarkPassed(typed)) << "tick " << clock.Now();
  }
  StepUntilPassed(typed);
  EXPECT_EQ(Keyer.ReadPos, SlotFirst(2));
}

}  // namespace
