#include "keyer/sequencer.h"

#include <gtest/gtest.h>

#include <array>
#include <functional>

#include "encoding/code_table.h"
#include "keyer/paddle.h"
#include "keyer/port_output.h"
#include "keyer/send_buffer.h"
#include "keyer/text_queue.h"
#include "support/engine_fixture.h"

namespace {

class Sequencer : public EngineTest {
 protected:
  std::uint8_t Key() const { return lpt1.Reg(Lpt1 + 2); }
  bool Ptt() const { return lpt1.Reg(Lpt1) & 0x08; }
  // Loads raw codes from position 1 and starts the sequencer on them, as
  // SendText does.
  void Load(std::initializer_list<ElementCode> codes) {
    int p = 1;
    for (ElementCode c : codes) BufferSet(p++, c);
    Keyer.ReadPos = 1;
    Keyer.SequencerRunning = true;
    Keyer.TickCountdown = 1;
    clock.Step(1);  // the countdown of 1; the first code is read on the next tick
    ClearWrites();
  }
  // Durations between successive key-line edges, starting at the first.
  std::vector<std::uint64_t> KeyDurations() const {
    std::vector<std::uint64_t> d;
    const auto edges = KeyEdges();
    for (std::size_t i = 1; i < edges.size(); ++i) d.push_back(edges[i].Tick - edges[i - 1].Tick);
    return d;
  }
};

TEST_F(Sequencer, FirstCodeIsReadOnTheEleventhTick) {
  KeyerInit(1);
  QueueChar('E');
  clock.Step(10);
  EXPECT_TRUE(KeyEdges().empty());
  clock.Step(1);
  ASSERT_EQ(KeyEdges().size(), 1u);
  EXPECT_EQ(KeyEdges()[0], (Edge{11, 1}));
}

TEST_F(Sequencer, LetterAAt25WpmKeysWithItsDefinedTiming) {
  StartAtRest();
  QueueText("AA A");
  clock.Step(3000);
  // Down 49, up 49, down 145, up 146 before the next character; a word space
  // of 341 ms key up.
  EXPECT_EQ(KeyDurations(),
            (std::vector<std::uint64_t>{49, 49, 145, 146, 49, 49, 145, 341, 49, 49, 145}));
}

TEST_F(Sequencer, WordSpaceIs341TicksOfKeyUp) {
  StartAtRest();
  QueueText("T T");
  clock.Step(2000);
  const auto d = KeyDurations();
  ASSERT_GE(d.size(), 2u);
  EXPECT_EQ(d[0], 145u);  // the dah
  // The character gap behind T (145 + 1) and the space's 0, 2, 9 (49 + 145 + 1).
  EXPECT_EQ(d[1], 341u);
}

struct CodeTicks {
  ElementCode Code;
  std::uint32_t Ticks;  // ticks the code occupies at 25 WPM, weight 50
};
void PrintTo(const CodeTicks& c, std::ostream* os) {
  *os << "code " << int{c.Code};
}

class CodeDuration : public Sequencer, public ::testing::WithParamInterface<CodeTicks> {};

TEST_P(CodeDuration, OccupiesItsTickPlusItsWait) {
  StartAtRest();
  Load({GetParam().Code, ElemHalt});
  std::uint32_t ticks = 0;
  while (Keyer.ReadPos != 2 || Keyer.TickCountdown != 0) {
    clock.Step(1);
    ++ticks;
    ASSERT_LT(ticks, 5000u);
  }
  EXPECT_EQ(ticks, GetParam().Ticks);
}

INSTANTIATE_TEST_SUITE_P(Codes, CodeDuration,
                         ::testing::Values(CodeTicks{ElemGap, 49}, CodeTicks{ElemDit, 49},
                                           CodeTicks{ElemCharGap, 145}, CodeTicks{ElemDah, 145},
                                           CodeTicks{ElemAuxOn, 101}, CodeTicks{ElemAuxOff, 49},
                                           CodeTicks{ElemWordGap, 145}, CodeTicks{ElemPttOn, 1},
                                           CodeTicks{ElemPttOff, 1}, CodeTicks{ElemFaster, 1},
                                           CodeTicks{ElemPttDelay, 51},
                                           CodeTicks{ElemLoopWait, 2001}, CodeTicks{20, 1},
                                           CodeTicks{238, 1}),
                         [](const auto& test) { return "Code" + std::to_string(test.param.Code); });

TEST_F(Sequencer, AuxPulseSetsAndClearsBitSevenAndAKeyWriteClearsIt) {
  StartAtRest();
  Load({ElemAuxOn, ElemHalt});
  clock.Step(1);
  EXPECT_EQ(Key(), 0x80);
  EXPECT_EQ(gate.Reg(0x61) & 3, 3);  // with side tone
  Load({ElemDit, ElemHalt});
  clock.Step(1);
  EXPECT_EQ(Key(), KeyDownValue);  // a whole-byte key write drops the aux bit
  Load({ElemAuxOn, ElemAuxOff, ElemHalt});
  clock.Step(102);
  EXPECT_EQ(Key(), KeyDownValue & 0x7F);
  EXPECT_EQ(gate.Reg(0x61) & 3, 0);
}

TEST_F(Sequencer, SideToneFollowsTheKeyOnlyWhenEnabled) {
  StartAtRest();
  QueueText("E");
  clock.Step(300);
  EXPECT_EQ(ToneEdges(), (std::vector<Edge>{{12, 1}, {61, 0}}));
  ClearWrites();
  SetSideTone(false);
  QueueText("E");
  clock.Step(300);
  EXPECT_TRUE(ToneEdges().empty());
  EXPECT_EQ(KeyEdges().size(), 2u);
}

TEST_F(Sequencer, EndCharAtIndexFifteenJumpsToTheNextSlot) {
  StartAtRest();
  for (int p = 33; p <= 46; ++p) BufferSet(p, 20);
  BufferSet(47, ElemEndChar);  // slot 3, index 15
  BufferSet(49, ElemHalt);
  Keyer.ReadPos = 47;
  Keyer.WriteSlot = 5;
  clock.Step(1);
  EXPECT_EQ(Keyer.ReadPos, 49);
  EXPECT_TRUE(Keyer.CharSentFlag.load());
}

TEST_F(Sequencer, TheEndOfATextRaisesCharSentFlagOnceMore) {
  StartAtRest();
  QueueChar('E');
  while (Keyer.ReadPos != 17) clock.Step(1);  // the end char raised it
  Keyer.CharSentFlag = false;                 // the console's repaint cleared it
  EXPECT_EQ(PendingChars(), 1);
  clock.Step(1);  // the reset behind the text
  EXPECT_EQ(PendingChars(), 0);
  EXPECT_TRUE(Keyer.CharSentFlag.load());
  Keyer.CharSentFlag = false;
  clock.Step(100);  // rest ticks do not raise it
  EXPECT_FALSE(Keyer.CharSentFlag.load());
}

TEST_F(Sequencer, StoppedWithoutCountdownChangesNothing) {
  StartAtRest();
  PauseSending();
  ClearWrites();
  const std::uint16_t pos = Keyer.ReadPos;
  clock.Step(100);
  EXPECT_EQ(Keyer.ReadPos, pos);
  EXPECT_TRUE(lpt1.Writes.empty());
  EXPECT_TRUE(gate.Writes.empty());
  EXPECT_TRUE(SequencerIdle());
}

TEST_F(Sequencer, PauseDuringADahKeysUpAtOnceAndResumeContinuesWithTheGap) {
  StartAtRest();
  QueueText("T");
  clock.Step(50);
  ASSERT_EQ(Key(), KeyDownValue);
  PauseSending();
  EXPECT_EQ(Key(), KeyUpValue);
  EXPECT_EQ(gate.Reg(0x61) & 3, 0);
  clock.Step(200);  // the countdown runs down while paused
  EXPECT_EQ(Keyer.TickCountdown, 0u);
  EXPECT_EQ(Keyer.ReadPos, 2);
  ResumeSending();
  clock.Step(1);  // without PTT control the next code is read on the next tick
  EXPECT_EQ(Keyer.ReadPos, 3);
  EXPECT_EQ(Keyer.TickCountdown, 144u);  // the character gap behind the dah
}

TEST_F(Sequencer, ResumeWithPttSwitchesOnAndWaitsTheDelayEvenWhenIdle) {
  StartAtRest();
  SetPTTEnabled(true);
  SetPTTTimes(30, 0);
  ResumeSending();
  EXPECT_TRUE(Ptt());
  EXPECT_EQ(Keyer.TickCountdown, 30u);
  clock.Step(500);
  EXPECT_TRUE(Ptt());  // stays on until something switches it off
}

TEST_F(Sequencer, StopCodeHaltsUntilResumed) {
  StartAtRest();
  QueueText("E^E");
  clock.Step(400);
  EXPECT_FALSE(Keyer.SequencerRunning);
  EXPECT_EQ(KeyEdges().size(), 2u);  // one E
  ResumeSending();
  clock.Step(400);
  EXPECT_EQ(KeyEdges().size(), 4u);
  EXPECT_EQ(Keyer.ReadPos, 1);
}

TEST_F(Sequencer, HaltStaysUntilAbort) {
  StartAtRest();
  QueueText("E#E");
  clock.Step(1000);
  EXPECT_EQ(KeyEdges().size(), 2u);
  EXPECT_EQ(BufferAt(Keyer.ReadPos), ElemHalt);
  EXPECT_TRUE(SequencerIdle());
  AbortSending();
  clock.Step(100);
  EXPECT_EQ(Keyer.ReadPos, 1);
  EXPECT_EQ(KeyEdges().size(), 2u);
}

TEST_F(Sequencer, AbortDuringADahLetsItRunOutThenRests) {
  StartAtRest();
  QueueText("TTT");
  clock.Step(20);
  AbortSending();
  EXPECT_EQ(Keyer.ReadPos, 0);
  EXPECT_EQ(Key(), KeyDownValue);  // the element in progress keeps the key down
  EXPECT_EQ(gate.Reg(0x61) & 3, 0);
  const std::uint32_t left = Keyer.TickCountdown;
  clock.Step(left);
  EXPECT_EQ(Key(), KeyDownValue);
  clock.Step(1);  // position 0 reads as ElemGap
  EXPECT_EQ(Key(), KeyUpValue);
  EXPECT_EQ(Keyer.ReadPos, 1);
  clock.Step(49);
  EXPECT_EQ(Keyer.ReadPos, 1);
  EXPECT_EQ(PendingChars(), 0);
}

struct LoopCase {
  std::uint16_t LoopMax;
  int Passes;
};
void PrintTo(const LoopCase& c, std::ostream* os) {
  *os << "LoopMax " << c.LoopMax;
}

class CqLoop : public Sequencer, public ::testing::WithParamInterface<LoopCase> {};

TEST_P(CqLoop, SendsTheTextLoopMaxTimesAtLeastOnce) {
  StartAtRest();
  SetLoopMax(GetParam().LoopMax);
  SetLoopInterval(0.1);
  SendCQ("E");
  clock.Step(20000);
  EXPECT_EQ(static_cast<int>(KeyEdges().size()), 2 * GetParam().Passes);
  EXPECT_EQ(Keyer.LoopCount, 0);
  EXPECT_EQ(Keyer.ReadPos, 1);
}

INSTANTIATE_TEST_SUITE_P(Passes, CqLoop,
                         ::testing::Values(LoopCase{0, 1}, LoopCase{1, 1}, LoopCase{2, 2},
                                           LoopCase{15, 15}),
                         [](const auto& test) {
                           return "LoopMax" + std::to_string(test.param.LoopMax);
                         });

TEST_F(Sequencer, CqPassesAreSeparatedByTheLoopInterval) {
  StartAtRest();
  SetLoopMax(2);
  SetLoopInterval(1.0);
  SendCQ("T");
  clock.Step(5000);
  const auto edges = KeyEdges();
  ASSERT_EQ(edges.size(), 4u);
  // T: down 145, char gap 145, end char 1, loop wait 1001, repeat 1.
  EXPECT_EQ(edges[2].Tick - edges[1].Tick, 145u + 1 + 1001 + 1);
}

TEST_F(Sequencer, AbortDuringACqLoopReturnsToRestWithLoopCountZero) {
  StartAtRest();
  SendCQ("TEST");
  clock.Step(700);
  AbortSending();
  EXPECT_EQ(Keyer.LoopCount, 0);
  clock.Step(500);
  EXPECT_EQ(Keyer.ReadPos, 1);
  EXPECT_EQ(Key(), KeyUpValue);
  const std::size_t edges = KeyEdges().size();
  clock.Step(5000);
  EXPECT_EQ(KeyEdges().size(), edges);
}

TEST_F(Sequencer, LoopIntervalOver65SecondsIsWaitedInFull) {
  StartAtRest();
  SetLoopInterval(70.0);
  SetLoopMax(2);
  SendCQ("E");
  clock.Step(1 + 49 + 145 + 1 + 1);  // E, then the loop wait is loaded
  EXPECT_EQ(Keyer.TickCountdown, 70000u);
  clock.Step(70000);
  EXPECT_EQ(KeyEdges().size(), 2u);
  clock.Step(2);
  EXPECT_EQ(KeyEdges().size(), 3u);
}

TEST_F(Sequencer, RepeatStopsTheSequencerAfterLoopMaxAndResumeRestarts) {
  StartAtRest();
  SetLoopMax(2);
  Load({ElemDit, ElemGap, ElemRepeat});
  Keyer.LoopCount = 1;
  clock.Step(1000);
  EXPECT_FALSE(Keyer.SequencerRunning);
  EXPECT_EQ(KeyEdges().size(), 4u);  // passes at LoopCount 1 and 2
  ResumeSending();
  clock.Step(60);
  EXPECT_EQ(KeyEdges().size(), 6u);  // the whole buffer again from position 1
}

TEST_F(Sequencer, PttCodesSwitchThePttLineEvenWithPttControlOff) {
  StartAtRest();
  QueueText("(E)");
  clock.Step(2);
  EXPECT_TRUE(Ptt());
  clock.Step(500);
  EXPECT_FALSE(Ptt());
}

TEST_F(Sequencer, SpeedCodesChangeTheSpeedAndLeaveItChanged) {
  StartAtRest();
  QueueText("\\+5E\\-2");
  clock.Step(2000);
  EXPECT_EQ(Keyer.Wpm, 28);
}

// A text that ends before its PTT-off code (an undefined character) must
// switch the transmitter off; the rest loop and the manual toggle do not.
TEST_F(Sequencer, TextEndingEarlySwitchesPttOffWhenPttControlIsOn) {
  StartAtRest();
  SetPTTEnabled(true);
  QueueText("E.E");  // '.' has no entry
  clock.Step(2000);
  EXPECT_EQ(KeyEdges().size(), 2u);
  EXPECT_FALSE(Ptt());
  EXPECT_EQ(PttEdges().size(), 2u);

  // At rest, the manual toggle keeps PTT on.
  SetPTT(true);
  clock.Step(100);
  EXPECT_TRUE(Ptt());
}

TEST_F(Sequencer, TextEndingEarlyLeavesPttAloneWhenPttControlIsOff) {
  StartAtRest();
  QueueText("(E.");
  clock.Step(2000);
  EXPECT_TRUE(Ptt());
}

TEST_F(Sequencer, KeyerCloseDuringADahReleasesEveryLine) {
  StartAtRest();
  SetPTTEnabled(true);
  QueueText("T");
  clock.Step(60);
  ASSERT_EQ(Key(), KeyDownValue);
  ASSERT_TRUE(Ptt());
  KeyerClose();
  EXPECT_EQ(Key(), KeyUpValue);
  EXPECT_FALSE(Ptt());
  EXPECT_EQ(gate.Reg(0x61) & 3, 0);
  EXPECT_FALSE(clock.Running());
}

TEST_F(Sequencer, IdleOnlyWhenTheNextTickChangesNothing) {
  KeyerInit(1);
  EXPECT_FALSE(SequencerIdle());  // countdown of 10
  clock.Step(11);
  EXPECT_FALSE(SequencerIdle());  // the first reset made PaddleReady true
  clock.Step(1);
  EXPECT_TRUE(SequencerIdle());
  QueueChar('E');
  EXPECT_FALSE(SequencerIdle());
  clock.Step(400);
  EXPECT_TRUE(SequencerIdle());
  SetKeyPort(0x27A);  // the next rest tick writes key up to the new port
  EXPECT_FALSE(SequencerIdle());
}

// What the ticks the sequencer calls quiet may change, so that taking them in
// one step can be compared with running them.
struct SequencerState {
  std::array<std::uint8_t, BufferPositions> Buffer;
  std::uint16_t ReadPos, WriteSlot, PaddleWritePos, LoopCount, PaddleWaitCountdown, Wpm,
      KeyCompOwed;
  std::uint32_t TickCountdown, PttHoldCountdown, KeyedTag;
  std::uint64_t BufferResets;
  bool PaddleReady, SequencerRunning, RestTickDone, PttOn, CharSent;
  bool operator==(const SequencerState&) const = default;

  static SequencerState Take() {
    return {Keyer.SendBuffer,
            Keyer.ReadPos,
            Keyer.WriteSlot,
            Keyer.PaddleWritePos,
            Keyer.LoopCount,
            Keyer.PaddleWaitCountdown,
            Keyer.Wpm,
            Keyer.KeyCompOwed,
            Keyer.TickCountdown,
            Keyer.PttHoldCountdown,
            Keyer.KeyedTag,
            Keyer.BufferResets,
            Keyer.PaddleReady,
            Keyer.SequencerRunning,
            Keyer.RestTickDone,
            Keyer.PttOn,
            Keyer.CharSentFlag.load()};
  }
  void Restore() const {
    Keyer.SendBuffer = Buffer;
    Keyer.ReadPos = ReadPos;
    Keyer.WriteSlot = WriteSlot;
    Keyer.PaddleWritePos = PaddleWritePos;
    Keyer.LoopCount = LoopCount;
    Keyer.PaddleWaitCountdown = PaddleWaitCountdown;
    Keyer.Wpm = Wpm;
    Keyer.TickCountdown = TickCountdown;
    Keyer.PttHoldCountdown = PttHoldCountdown;
    Keyer.KeyedTag = KeyedTag;
    Keyer.KeyCompOwed = KeyCompOwed;
    Keyer.BufferResets = BufferResets;
    Keyer.PaddleReady = PaddleReady;
    Keyer.SequencerRunning = SequencerRunning;
    Keyer.RestTickDone = RestTickDone;
    Keyer.PttOn = PttOn;
    Keyer.CharSentFlag.store(CharSent);
  }
};

// For each kind of wait: the quiet ticks write nothing, and skipping them
// (asked for more, cut to them, or one at a time) leaves the state those
// ticks leave, the end of a character included.
TEST_F(Sequencer, QuietTicksWriteNothingAndSkippingThemEqualsRunningThem) {
  constexpr std::uint16_t Status1 = Lpt1 + 1;
  const auto stepUntil = [&](auto done) {
    for (int i = 0; i < 5000 && !done(); ++i) clock.Step();
  };
  const auto paddleDit = [&] {
    SetPaddlePort(Status1);
    lpt1.Set(Status1, 0x10);  // the dit contact closed
    PaddlePoll();
    lpt1.Set(Status1, 0x30);
  };
  const auto atPaddleEnd = [] {
    return BufferAt(Keyer.ReadPos) == ElemPaddleEnd && Keyer.TickCountdown == 0;
  };
  struct Row {
    const char* Name;
    std::function<void()> Setup;
    std::uint32_t Quiet;
  };
  const Row rows[] = {
      {"a dah",
       [&] {
         QueueText("T");
         clock.Step(1);
       },
       144},
      {"an element gap",
       [&] {
         QueueText("A");
         clock.Step(50);
       },
       48},
      {"a character gap and the end of its character",
       [&] {
         QueueText("E");
         clock.Step(50);
       },
       145},
      {"the end of a character alone",
       [&] {
         QueueText("EE");
         clock.Step(194);
       },
       1},
      {"a character gap, the end of its character, a space's gaps and its end",
       [&] {
         QueueText("T T");
         clock.Step(146);
       },
       340},
      {"the same with the key held down from elsewhere: up to the space's first gap",
       [&] {
         QueueText("T T");
         clock.Step(146);
         PortOut(Lpt1 + 2, KeyDownValue);
       },
       145},
      {"a run of spaces, cut at 32 codes",
       [&] {
         QueueText("T            T");
         clock.Step(146);
       },
       2144},
      {"a character gap paused, without the end behind it",
       [&] {
         QueueText("E");
         clock.Step(60);
         PauseSending();
       },
       134},
      {"a dah paused",
       [&] {
         QueueText("T");
         clock.Step(20);
         PauseSending();
       },
       125},
      {"the PTT delay and the end of the '(' behind it",
       [&] {
         SetPTTEnabled(true);
         SetPTTTimes(30, 0);
         QueueText("E");
         stepUntil([] { return Keyer.TickCountdown > 0; });
       },
       31},
      {"the PTT delay of a resume at rest",
       [&] {
         clock.Step(1);  // a rest tick after the one that reset the buffer
         SetPTTEnabled(true);
         SetPTTTimes(25, 0);
         ResumeSending();
       },
       25},
      {"the loop wait",
       [&] {
         SetLoopInterval(0.5);
         SendCQ("E");
         stepUntil([] { return Keyer.TickCountdown > 400; });
       },
       500},
      {"the wait at a paddle run's end",
       [&] {
         paddleDit();
         stepUntil(atPaddleEnd);
         clock.Step(1);  // the first tick there raises PaddleReady
       },
       71},
      {"the PTT hold",
       [&] {
         SetPTTEnabled(true);
         SetPTTTimes(1, 40);
         paddleDit();
         stepUntil([] { return BufferAt(Keyer.ReadPos) == ElemPttHold; });
       },
       40},
      {"the first tick at a paddle run's end",
       [&] {
         paddleDit();
         stepUntil(atPaddleEnd);
       },
       0},
      {"at rest", [] {}, 0},
      {"paused between elements",
       [&] {
         QueueText("E");
         clock.Step(49);
         PauseSending();
         clock.Step(60);
       },
       0},
      {"halted",
       [&] {
         Load({ElemHalt});
         clock.Step(1);
       },
       0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.Name);
    TearDown();
    SetUp();
    StartAtRest();
    row.Setup();
    EngineLock hold;
    const std::uint32_t quiet = SequencerQuietTicksLocked();
    EXPECT_EQ(quiet, row.Quiet);
    const SequencerState before = SequencerState::Take();
    ClearWrites();
    clock.Step(quiet);
    EXPECT_TRUE(lpt1.Writes.empty() && gate.Writes.empty());
    const SequencerState ticked = SequencerState::Take();
    before.Restore();
    SequencerSkipLocked(quiet + 7);
    EXPECT_TRUE(SequencerState::Take() == ticked);
    before.Restore();
    for (std::uint32_t i = 0; i < quiet; ++i) SequencerSkipLocked(1);
    EXPECT_TRUE(SequencerState::Take() == ticked) << "in steps of one tick";
  }
}

// The manual clock taking quiet ticks in one step, as the render tool does
// (all of them, or all but the last), keys exactly what it keys running
// every tick: the same writes at the same ticks, and the same state after.
TEST_F(Sequencer, ManualClockSkippingQuietTicksKeysWhatEveryTickKeys) {
  constexpr std::uint64_t Span = 8000;
  struct Run {
    std::vector<PortWrite> Lpt, Pit, Gate;
    std::uint64_t Skipped = 0;
  };
  const auto run = [&](std::uint64_t keep) {  // quiet ticks left to run; ~0: none skipped
    TearDown();
    SetUp();
    StartAtRest();
    SetPTTEnabled(true);
    SetPTTTimes(30, 60);
    QueueText("PARIS CQ");
    Run r;
    const std::uint64_t start = clock.Now(), end = start + Span;
    while (clock.Now() < end) {
      const std::uint64_t quiet = clock.QuietTicks();
      const std::uint64_t n =
          quiet > keep ? clock.SkipQuiet(std::min(quiet - keep, end - clock.Now())) : 0;
      if (n == 0) clock.Step(1);
      r.Skipped += n;
    }
    EXPECT_EQ(clock.Now(), end);
    // Ticks counted from the start of the run: the clock goes on across runs.
    const auto since = [&](std::vector<PortWrite> writes) {
      for (PortWrite& w : writes) w.Tick -= start;
      return writes;
    };
    r.Lpt = since(lpt1.Writes);
    r.Pit = since(pit.Writes);
    r.Gate = since(gate.Writes);
    return std::pair{r, SequencerState::Take()};
  };
  const auto [everyTick, stateEveryTick] = run(~std::uint64_t{0});
  EXPECT_EQ(everyTick.Skipped, 0u);
  ASSERT_FALSE(everyTick.Lpt.empty());
  for (const std::uint64_t keep : {0, 1}) {
    SCOPED_TRACE(keep);
    const auto [skipping, state] = run(keep);
    EXPECT_GT(skipping.Skipped, Span / 3);
    EXPECT_EQ(skipping.Lpt, everyTick.Lpt);
    EXPECT_EQ(skipping.Pit, everyTick.Pit);
    EXPECT_EQ(skipping.Gate, everyTick.Gate);
    EXPECT_TRUE(state == stateEveryTick);
  }
  // A skip never goes past its bound, and a timer started without the
  // quiet-tick functions has none to take.
  QueueText("T");
  clock.Step(60);
  const std::uint64_t at = clock.Now();
  ASSERT_GT(clock.QuietTicks(), 10u);
  EXPECT_EQ(clock.SkipQuiet(10), 10u);
  EXPECT_EQ(clock.Now(), at + 10);
  ManualTimer bare;
  bare.Start(1, &SequencerTick, &SequencerIdle);
  EXPECT_EQ(bare.QuietTicks(), 0u);
  EXPECT_EQ(bare.SkipQuiet(10), 0u);
  EXPECT_EQ(bare.Now(), 0u);
}

}  // namespace
