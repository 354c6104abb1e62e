#include "keyer/text_queue.h"

#include <gtest/gtest.h>

#include "encoding/code_table.h"
#include "keyer/send_buffer.h"
#include "support/engine_fixture.h"

namespace {

class Loading : public EngineTest {
 protected:
  // The characters in slots from..to, recovered from their codes.
  std::string Slots(int from, int to) const {
    std::string out;
    for (int s = from; s <= to; ++s) {
      for (int c = 0; c < 256; ++c) {
        bool same = true;
        for (int j = 0; j < 16 && same; ++j) same = BufferAt(SlotFirst(s) + j) == CodeTable[c][j];
        if (same && c != 0 && c != 255) {
          out.push_back(static_cast<char>(c));
          break;
        }
      }
    }
    return out;
  }
};

TEST_F(Loading, SpeedPrefixSetsTheSpeedAndIsRemoved) {
  StartAtRest();
  SendCQ(">30CQ");
  EXPECT_EQ(Keyer.Wpm, 30);
  EXPECT_EQ(Slots(1, 3), "CQ@");
  SendCQ(">99CQ");
  SendCQ(">-5CQ");
  EXPECT_EQ(Keyer.Wpm, 30);
  EXPECT_EQ(Slots(1, 3), "CQ@");
  SendCQ(">5 CQ");
  EXPECT_EQ(Keyer.Wpm, 5);
  EXPECT_EQ(Slots(1, 3), "CQ@");
}

TEST_F(Loading, SpeedPrefixBehindThePttWrapIsNotRecognised) {
  StartAtRest();
  SetPTTEnabled(true);
  SendCQ(">30CQ");
  EXPECT_EQ(Keyer.Wpm, 25);
  EXPECT_EQ(BufferAt(SlotFirst(3)), ElemEndText);  // '>' is undefined
  clock.Step(200);
  // The text ends at the '>', right after PTT went on; it must not stay on.
  EXPECT_FALSE(lpt1.Reg(Lpt1) & 0x08);
  EXPECT_EQ(Keyer.ReadPos, 1);
}

TEST_F(Loading, CqBufferWithAndWithoutPtt) {
  StartAtRest();
  SendCQ("TEST");
  EXPECT_EQ(Slots(1, 5), "TEST@");
  EXPECT_EQ(BufferAt(SlotFirst(6)), ElemEndText);
  EXPECT_EQ(Keyer.LoopCount, 1);
  SetPTTEnabled(true);
  SendCQ("TEST");
  EXPECT_EQ(Slots(1, 9), "((TEST)@)");
  EXPECT_EQ(BufferAt(SlotFirst(10)), ElemEndText);
}

TEST_F(Loading, LoadBufferWritesASingle255) {
  StartAtRest();
  for (int p = 1; p <= 64; ++p) BufferSet(p, 20);
  LoadBuffer("EE");
  EXPECT_EQ(BufferAt(33), ElemEndText);
  EXPECT_EQ(BufferAt(34), 20);  // the rest of that slot keeps its old codes
  LoadBuffer("");
  EXPECT_EQ(BufferAt(1), ElemEndText);
  EXPECT_EQ(BufferAt(2), CodeTable['E'][1]);
  EXPECT_EQ(Keyer.WriteSlot, 1);
}

TEST_F(Loading, OverLongTextsAreCutTo255) {
  StartAtRest();
  LoadBuffer(std::string(300, 'E'));
  EXPECT_EQ(BufferAt(SlotFirst(255)), ElemDit);
  EXPECT_EQ(BufferAt(SlotFirst(256)), ElemEndText);
  // SendCQ keeps the first 255 bytes: the '@' is cut off, so no repetition.
  SendCQ(std::string(260, 'E'));
  EXPECT_EQ(BufferAt(SlotFirst(256)), ElemEndText);
  EXPECT_EQ(Slots(255, 255), "E");
}

TEST_F(Loading, SendTextRestartsOnTheSecondTick) {
  StartAtRest();
  QueueText("TTTT");
  clock.Step(30);
  SendCQ("E");
  EXPECT_EQ(Keyer.ReadPos, 1);
  EXPECT_EQ(Keyer.TickCountdown, 1u);
  clock.Step(1);
  EXPECT_EQ(Keyer.ReadPos, 1);
  clock.Step(1);
  EXPECT_EQ(Keyer.ReadPos, 2);  // the E's dit
}

TEST_F(Loading, TypeAheadWithPttWrapsEveryText) {
  StartAtRest();
  SetPTTEnabled(true);
  PauseSending();
  QueueText("E");
  QueueText("T");
  EXPECT_EQ(Slots(1, 6), "(E)(T)");
  QueueText("");
  EXPECT_EQ(Slots(7, 8), "()");
  EXPECT_EQ(Keyer.WriteSlot, 9);
}

TEST_F(Loading, The256thQueuedCharacterFillsSlot256AndEndsInSlot1) {
  StartAtRest();
  PauseSending();
  QueueText(std::string(255, '_'));
  EXPECT_EQ(Keyer.WriteSlot, 256);
  QueueChar('T');
  EXPECT_EQ(Slots(256, 256), "T");
  EXPECT_EQ(Keyer.WriteSlot, 1);
  EXPECT_EQ(BufferAt(1), ElemEndText);
}

// A text of 254 or 255 characters with its PTT wrap would take all 256
// slots, and the end marker would land on the '(' in slot 1: nothing would
// be sent. It is cut to 253 inside the wrap, so it is keyed and PTT goes off.
TEST_F(Loading, AQueuedTextAndItsPttWrapAlwaysFitTheBuffer) {
  const struct {
    std::size_t Length;
    bool Ptt;
    std::size_t Sent;  // characters keyed
  } cases[] = {
      {253, true, 253}, {254, true, 253}, {255, true, 253}, {255, false, 255}, {256, false, 255},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.Length) + (c.Ptt ? " with PTT" : " without PTT"));
    ResetKeyerState();
    StartAtRest();
    SetPTTEnabled(c.Ptt);
    ClearWrites();
    QueueText(std::string(c.Length, 'T'));
    const int used = static_cast<int>(c.Sent) + (c.Ptt ? 2 : 0);
    EXPECT_EQ(Keyer.WriteSlot, used + 1);
    EXPECT_EQ(Slots(1, 1), c.Ptt ? "(" : "T");
    EXPECT_EQ(Slots(used, used), c.Ptt ? ")" : "T");
    EXPECT_EQ(BufferAt(SlotFirst(used + 1)), ElemEndText);
    clock.Step(static_cast<std::uint64_t>(c.Length) * 300 + 1000);  // a T with its gaps: 240 ms
    EXPECT_EQ(KeyEdges().size(), 2 * c.Sent);
    EXPECT_EQ(PttEdges().size(), c.Ptt ? 2u : 0u);
    EXPECT_FALSE(lpt1.Reg(Lpt1) & 0x08) << "PTT is off again";
    EXPECT_EQ(Keyer.ReadPos, 1) << "the sequencer reached the end and reset the buffer";
  }
}

// With PTT control a whole text keeps its closing ')' however long it is:
// the cut falls inside the wraps, so PTT always goes off again.
TEST_F(Loading, AWholeLongTextKeepsItsPttWrap) {
  StartAtRest();
  SetPTTEnabled(true);
  SendText(std::string(260, 'E'));
  EXPECT_EQ(Slots(1, 1), "(");
  EXPECT_EQ(Slots(253, 255), "EE)");
  EXPECT_EQ(BufferAt(SlotFirst(256)), ElemEndText);
  SendCQ(std::string(260, 'E'));
  EXPECT_EQ(Slots(1, 3), "((E");
  EXPECT_EQ(Slots(252, 255), "E)@)");
  EXPECT_EQ(BufferAt(SlotFirst(256)), ElemEndText);
}

TEST_F(Loading, TypingDuringACqLoopReplacesItsStartAndEndsTheLoop) {
  StartAtRest();
  SetLoopInterval(0.1);
  SendCQ("TEST");
  clock.Step(800);  // inside the second character
  QueueText("E");
  EXPECT_EQ(Slots(1, 1), "E");
  EXPECT_EQ(BufferAt(SlotFirst(2)), ElemEndText);
  clock.Step(20000);
  // The first pass reached the 255 behind the typed E at slot 2 and ended.
  EXPECT_EQ(Keyer.ReadPos, 1);
  EXPECT_EQ(Keyer.WriteSlot, 1);
  const std::size_t edges = KeyEdges().size();
  clock.Step(5000);
  EXPECT_EQ(KeyEdges().size(), edges);
}

TEST_F(Loading, WholeLoadDuringTypeAheadLosesTheUnsentCharacters) {
  StartAtRest();
  QueueText("TTT");
  clock.Step(10);
  SendCQ("E");
  EXPECT_EQ(Keyer.WriteSlot, 4);
  QueueText("M");  // goes into slot 4, behind the new text's end marker
  SetLoopMax(1);
  clock.Step(5000);
  // The restart leaves the T's key-down as it is until the E's dit keys down
  // again: one down edge, one up edge, then nothing of the T's or the M.
  EXPECT_EQ(KeyEdges().size(), 2u);
  EXPECT_EQ(Keyer.WriteSlot, 1);
}

TEST_F(Loading, EmptyCqWaitsTheIntervalLoopMaxTimes) {
  StartAtRest();
  SetLoopMax(3);
  SetLoopInterval(1.0);
  SendCQ("");
  // The countdown of 1, then three passes of the loop wait (1 + 1000) and
  // the repeat (1).
  clock.Step(1 + 3 * 1002 - 1);
  EXPECT_NE(Keyer.LoopCount, 0);
  clock.Step(1);
  EXPECT_EQ(Keyer.LoopCount, 0);
  EXPECT_TRUE(KeyEdges().empty());
}

}  // namespace
