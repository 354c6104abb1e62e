#include "keyer/paddle.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "keyer/port_output.h"
#include "keyer/send_buffer.h"
#include "keyer/sequencer.h"
#include "keyer/text_queue.h"
#include "support/engine_fixture.h"

namespace {

struct Change {
  std::uint64_t Tick;  // the contacts change after this tick and its poll
  std::uint8_t Contacts;
};
using Script = std::vector<Change>;

// The engine at rest on tick 11 with the paddle on LPT1's status register,
// contacts open. At 25 WPM, weight 50: a dit keys down 49 ticks, a dah 145,
// an element gap is 49 ticks up, and the wait at ElemPaddleEnd is 72 ticks.
class PaddleTest : public EngineTest {
 protected:
  static constexpr std::uint16_t Status1 = Lpt1 + 1;

  void SetUp() override {
    EngineTest::SetUp();
    StartAtRest();
    SetPaddlePort(Status1);
    Contacts(PaddleOpen);
  }
  void Contacts(std::uint8_t state) { lpt1.Set(Status1, state); }

  // Runs the clock to tick t; the paddle polls after every even tick, as its
  // thread does every 2 ms.
  void RunTo(std::uint64_t t) {
    while (clock.Now() < t) {
      clock.Step(1);
      if (clock.Now() % 2 == 0) PaddlePoll();
    }
  }
  void Play(const Script& script, std::uint64_t end) {
    for (const Change& c : script) {
      RunTo(c.Tick);
      Contacts(c.Contacts);
    }
    RunTo(end);
  }
  void RunUntilReadPos(int p) {
    while (Keyer.ReadPos != p) RunTo(clock.Now() + 1);
  }
  std::vector<PortWrite> KeyPortWrites() const {
    std::vector<PortWrite> key;
    for (const PortWrite& w : lpt1.Writes) {
      if (w.Port == Lpt1 + 2) key.push_back(w);
    }
    return key;
  }
  bool AtRest() const {
    return Keyer.ReadPos == 1 && Keyer.PaddleWritePos == 1 && BufferAt(1) == ElemEndText &&
           Keyer.PaddleReady;
  }
};

struct ContactCase {
  const char* Name;
  bool Reverse;
  Script Contacts;
  std::vector<Edge> Keyed;
};

void PrintTo(const ContactCase& c, std::ostream* os) {
  *os << c.Name;
}

class PaddleContacts : public PaddleTest, public ::testing::WithParamInterface<ContactCase> {};

TEST_P(PaddleContacts, KeyTheElements) {
  const ContactCase& c = GetParam();
  SetPaddleReverse(c.Reverse);
  Play(c.Contacts, 1000);
  EXPECT_EQ(KeyEdges(), c.Keyed);
  EXPECT_TRUE(AtRest());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PaddleContacts,
    ::testing::Values(
        ContactCase{
            "OneDitAtRest", false, {{11, PaddleDitClosed}, {60, PaddleOpen}}, {{13, 1}, {62, 0}}},
        // Each repeat is written once the previous gap is sent and read on the
        // next tick: 51 ticks up between dits.
        ContactCase{"HoldingTheDitContactRepeatsDits",
                    false,
                    {{11, PaddleDitClosed}, {250, PaddleOpen}},
                    {{13, 1}, {62, 0}, {113, 1}, {162, 0}, {213, 1}, {262, 0}}},
        // Alternate elements follow each other one element gap apart.
        ContactCase{
            "SqueezeStartedDuringADah",
            false,
            {{11, PaddleDahClosed}, {30, PaddleSqueeze}, {498, PaddleOpen}},
            {{13, 1}, {158, 0}, {207, 1}, {256, 0}, {305, 1}, {450, 0}, {499, 1}, {548, 0}}},
        // A squeeze in the wait after the last gap alternates from the last
        // element written.
        ContactCase{
            "SqueezeDuringTheWaitAfterADit",
            false,
            {{11, PaddleDitClosed}, {60, PaddleOpen}, {130, PaddleSqueeze}, {140, PaddleOpen}},
            {{13, 1}, {62, 0}, {133, 1}, {278, 0}, {327, 1}, {376, 0}}},
        ContactCase{"TheOtherContactTouchedDuringADitIsRemembered",
                    false,
                    {{11, PaddleDitClosed}, {20, PaddleDahClosed}, {24, PaddleOpen}},
                    {{13, 1}, {62, 0}, {111, 1}, {256, 0}}},
        ContactCase{
            "TheSameContactTouchedAgainDuringItsDitWritesNothing",
            false,
            {{11, PaddleDitClosed}, {14, PaddleOpen}, {20, PaddleDitClosed}, {30, PaddleOpen}},
            {{13, 1}, {62, 0}}},
        ContactCase{"BothContactsAtRestWaitUntilOneOpens",
                    false,
                    {{11, PaddleSqueeze}, {100, PaddleDitClosed}, {130, PaddleOpen}},
                    {{103, 1}, {152, 0}}},
        ContactCase{"ReverseBit5WritesDahs",
                    true,
                    {{11, PaddleDitClosed}, {60, PaddleOpen}},
                    {{13, 1}, {158, 0}}},
        ContactCase{"ReverseBit4WritesDits",
                    true,
                    {{11, PaddleDahClosed}, {60, PaddleOpen}},
                    {{13, 1}, {62, 0}}},
        ContactCase{"ReverseBit5TouchedDuringADitAddsADah",
                    true,
                    {{11, PaddleDahClosed}, {20, PaddleDitClosed}, {24, PaddleOpen}},
                    {{13, 1}, {62, 0}, {111, 1}, {256, 0}}}),
    [](const auto& test) { return std::string(test.param.Name); });

struct ModeCase {
  const char* Name;
  PaddleMode Mode;
  bool Reverse;
  Script Contacts;
  std::vector<Edge> Keyed;
};

void PrintTo(const ModeCase& c, std::ostream* os) {
  *os << c.Name;
}

class PaddleModes : public PaddleTest, public ::testing::WithParamInterface<ModeCase> {};

TEST_P(PaddleModes, KeyTheElements) {
  const ModeCase& c = GetParam();
  SetPaddleMode(c.Mode);
  SetPaddleReverse(c.Reverse);
  Play(c.Contacts, 1000);
  EXPECT_EQ(KeyEdges(), c.Keyed);
  EXPECT_TRUE(AtRest());
}

// Pairs of rows play one script in two modes where they differ.
INSTANTIATE_TEST_SUITE_P(
    Cases, PaddleModes,
    ::testing::Values(
        // A squeeze let go during a dah: B keys the dit it queued at once, A
        // takes it back.
        ModeCase{"IambicBSqueezeLetGoDuringADahAddsADit",
                 PaddleMode::IambicB,
                 false,
                 {{11, PaddleDahClosed}, {30, PaddleSqueeze}, {100, PaddleOpen}},
                 {{13, 1}, {158, 0}, {207, 1}, {256, 0}}},
        ModeCase{"IambicASqueezeLetGoDuringADahEndsAfterIt",
                 PaddleMode::IambicA,
                 false,
                 {{11, PaddleDahClosed}, {30, PaddleSqueeze}, {100, PaddleOpen}},
                 {{13, 1}, {158, 0}}},
        // Let go in the gap behind the dah: the dit has begun to count.
        ModeCase{"IambicASqueezeLetGoInTheGapKeepsTheDit",
                 PaddleMode::IambicA,
                 false,
                 {{11, PaddleDahClosed}, {30, PaddleSqueeze}, {180, PaddleOpen}},
                 {{13, 1}, {158, 0}, {207, 1}, {256, 0}}},
        // Not a squeeze: the dit contact touched alone during the dah.
        ModeCase{"IambicARemembersTheOtherContactTouchedAlone",
                 PaddleMode::IambicA,
                 false,
                 {{11, PaddleDahClosed}, {14, PaddleOpen}, {20, PaddleDitClosed}, {24, PaddleOpen}},
                 {{13, 1}, {158, 0}, {207, 1}, {256, 0}}},
        ModeCase{"IambicASqueezeHeldAlternatesAsB",
                 PaddleMode::IambicA,
                 false,
                 {{11, PaddleDahClosed}, {30, PaddleSqueeze}, {498, PaddleOpen}},
                 {{13, 1}, {158, 0}, {207, 1}, {256, 0}, {305, 1}, {450, 0}, {499, 1}, {548, 0}}},
        // Dit held, then the dah contact closed too.
        ModeCase{"IambicBSqueezeAlternates",
                 PaddleMode::IambicB,
                 false,
                 {{11, PaddleDitClosed}, {30, PaddleSqueeze}, {400, PaddleOpen}},
                 {{13, 1}, {62, 0}, {111, 1}, {256, 0}, {305, 1}, {354, 0}, {403, 1}, {548, 0}}},
        ModeCase{"UltimaticSqueezeRepeatsTheContactClosedLast",
                 PaddleMode::Ultimatic,
                 false,
                 {{11, PaddleDitClosed}, {30, PaddleSqueeze}, {400, PaddleOpen}},
                 {{13, 1}, {62, 0}, {111, 1}, {256, 0}, {307, 1}, {452, 0}}},
        // The same with the contacts swapped: bit 4 first writes dits, the
        // later bit 5 dahs.
        ModeCase{"UltimaticReversed",
                 PaddleMode::Ultimatic,
                 true,
                 {{11, PaddleDahClosed}, {30, PaddleSqueeze}, {400, PaddleOpen}},
                 {{13, 1}, {62, 0}, {111, 1}, {256, 0}, {307, 1}, {452, 0}}},
        // The later contact let go during its dah: the first one's dits again.
        ModeCase{
            "UltimaticLettingGoOfTheLaterContactReturnsToTheFirst",
            PaddleMode::Ultimatic,
            false,
            {{11, PaddleDitClosed}, {30, PaddleSqueeze}, {200, PaddleDitClosed}, {420, PaddleOpen}},
            {{13, 1}, {62, 0}, {111, 1}, {256, 0}, {305, 1}, {354, 0}, {405, 1}, {454, 0}}},
        ModeCase{"UltimaticBothClosingAtOnceWaitUntilOneOpens",
                 PaddleMode::Ultimatic,
                 false,
                 {{11, PaddleSqueeze}, {100, PaddleDahClosed}, {130, PaddleOpen}},
                 {{103, 1}, {248, 0}}},
        ModeCase{"BugDitContactRepeatsDits",
                 PaddleMode::Bug,
                 false,
                 {{11, PaddleDitClosed}, {250, PaddleOpen}},
                 {{13, 1}, {62, 0}, {113, 1}, {162, 0}, {213, 1}, {262, 0}}},
        // The line follows the contact, one poll and one tick behind.
        ModeCase{"BugDahContactKeysWhileHeld",
                 PaddleMode::Bug,
                 false,
                 {{11, PaddleDahClosed}, {300, PaddleOpen}},
                 {{13, 1}, {303, 0}}},
        ModeCase{"BugDahContactDuringADitFollowsItsGap",
                 PaddleMode::Bug,
                 false,
                 {{11, PaddleDitClosed}, {20, PaddleDahClosed}, {200, PaddleOpen}},
                 {{13, 1}, {62, 0}, {111, 1}, {203, 0}}},
        // A dit asked for while the dah contact keys follows one gap after
        // the key-up.
        ModeCase{"BugDitContactDuringTheDahContactFollowsIt",
                 PaddleMode::Bug,
                 false,
                 {{11, PaddleDahClosed},
                  {100, PaddleSqueeze},
                  {150, PaddleDitClosed},
                  {160, PaddleOpen}},
                 {{13, 1}, {153, 0}, {203, 1}, {252, 0}}},
        ModeCase{"BugReversedBit5KeysWhileHeld",
                 PaddleMode::Bug,
                 true,
                 {{11, PaddleDitClosed}, {100, PaddleOpen}},
                 {{13, 1}, {103, 0}}}),
    [](const auto& test) { return std::string(test.param.Name); });

// The straight key of a bug is an element the sequencer holds: a pause lets
// the line up and a resume keys it again while the contact is held; with the
// paddle switched off no poll can open the contact, so the line comes up.
TEST_F(PaddleTest, BugStraightKeyFollowsAPauseAndEndsWithThePaddle) {
  SetPaddleMode(PaddleMode::Bug);
  Play({{11, PaddleDahClosed}}, 100);
  PauseSending();
  RunTo(150);
  ResumeSending();
  RunTo(200);
  SetPaddlePort(0);
  RunTo(1000);
  EXPECT_EQ(KeyEdges(), (std::vector<Edge>{{13, 1}, {100, 0}, {151, 1}, {201, 0}}));
  EXPECT_TRUE(AtRest());
}

TEST_F(PaddleTest, BugStraightKeyChangingTheModeEndsIt) {
  SetPaddleMode(PaddleMode::Bug);
  Play({{11, PaddleDahClosed}}, 100);
  // The line comes up on the next tick; the held contact then repeats dahs,
  // the first one gap after the straight key's own key-up tick.
  SetPaddleMode(PaddleMode::IambicB);
  Play({{300, PaddleOpen}}, 1000);
  EXPECT_EQ(KeyEdges(), (std::vector<Edge>{{13, 1}, {101, 0}, {153, 1}, {298, 0}}));
  EXPECT_TRUE(AtRest());
}

struct RunEndCase {
  std::uint16_t Weight;
  std::uint64_t GapStart, LastWaitTick, RestTick;
};

void PrintTo(const RunEndCase& c, std::ostream* os) {
  *os << "weight " << c.Weight;
}

class PaddleRunEnd : public PaddleTest, public ::testing::WithParamInterface<RunEndCase> {};

// One dit at rest: the sequencer waits (3 * DitTicks) div 2 ticks at
// ElemPaddleEnd after the gap, and without PTT is back at rest two ticks
// later. Nothing reaches the key port between the gap and the reset.
TEST_P(PaddleRunEnd, OneAndAHalfDitsAfterTheGap) {
  const RunEndCase& c = GetParam();
  SetWeight(c.Weight);
  Play({{11, PaddleDitClosed}, {60, PaddleOpen}}, c.LastWaitTick);
  EXPECT_EQ(Keyer.ReadPos, 3);  // still waiting at the ElemPaddleEnd
  RunTo(c.RestTick);
  EXPECT_TRUE(AtRest());
  const std::vector<PortWrite> expected = {{12, Lpt1 + 2, KeyUpValue},  // the last rest tick
                                           {13, Lpt1 + 2, KeyDownValue},
                                           {c.GapStart, Lpt1 + 2, KeyUpValue},
                                           {c.RestTick, Lpt1 + 2, KeyUpValue}};
  EXPECT_EQ(KeyPortWrites(), expected);
}

INSTANTIATE_TEST_SUITE_P(Weights, PaddleRunEnd,
                         ::testing::Values(RunEndCase{50, 62, 182, 184},    // dit 48, wait 72
                                           RunEndCase{60, 71, 194, 196}));  // dit 57, wait 85

TEST_F(PaddleTest, PttDelayAtTheStartHoldAtTheEndAndAnElementDuringTheHold) {
  SetPTTEnabled(true);  // delay and hold 50 ticks
  Play({{11, PaddleDitClosed},
        {60, PaddleOpen},
        // During the hold (ticks 235 to 284): the run goes on without a delay.
        {250, PaddleDitClosed},
        {270, PaddleOpen},
        // After the run has ended: a new run with a new delay.
        {500, PaddleDitClosed},
        {520, PaddleOpen}},
       900);
  EXPECT_EQ(PttEdges(), (std::vector<Edge>{{12, 1}, {474, 0}, {502, 1}, {775, 0}}));
  EXPECT_EQ(KeyEdges(),
            (std::vector<Edge>{{64, 1}, {113, 0}, {253, 1}, {302, 0}, {554, 1}, {603, 0}}));
  EXPECT_TRUE(AtRest());
}

TEST_F(PaddleTest, WithoutAPortNothingIsRead) {
  struct CountingPort : IoDevice {
    std::uint8_t In(std::uint16_t) override {
      ++Reads;
      return PaddleDitClosed;
    }
    void Out(std::uint16_t, std::uint8_t) override {}
    void ReleaseLines() noexcept override {}
    int Reads = 0;
  } port;
  io.Map(0, 2, &port);
  SetPaddlePort(1);
  PaddlePoll();
  EXPECT_EQ(port.Reads, 1);
  EXPECT_EQ(Keyer.PaddleWritePos, 3);

  SetPaddlePort(0);
  RunTo(1000);
  EXPECT_EQ(port.Reads, 1);
  EXPECT_EQ(KeyEdges(), (std::vector<Edge>{{12, 1}, {61, 0}}));
}

struct TakeOverCase {
  const char* Name;
  std::uint8_t Contacts;
  int AtReadPos;
  std::uint64_t OpenAfter;
  std::vector<Edge> Keyed;
};

void PrintTo(const TakeOverCase& c, std::ostream* os) {
  *os << c.Name;
}

class PaddleTakeOver : public PaddleTest, public ::testing::WithParamInterface<TakeOverCase> {};

// "HH" typed at rest: slot 1 and slot 2 each dit, gap, dit, gap, dit, gap,
// dit, char gap, end char; the dits start at ticks 12, 110, 208, 306 and
// 501, 599, 697, 795.
TEST_P(PaddleTakeOver, FromText) {
  const TakeOverCase& c = GetParam();
  QueueText("HH");
  RunUntilReadPos(c.AtReadPos);
  Contacts(c.Contacts);
  Play({{c.OpenAfter, PaddleOpen}}, 1400);
  EXPECT_EQ(KeyEdges(), c.Keyed);
  EXPECT_TRUE(AtRest());
  EXPECT_EQ(Keyer.WriteSlot, 1);  // the rest of the text is lost
}

const std::vector<Edge> TextUpToPosition19 = {{12, 1},  {61, 0},  {110, 1}, {159, 0}, {208, 1},
                                              {257, 0}, {306, 1}, {355, 0}, {501, 1}, {550, 0}};

std::vector<Edge> Then(std::vector<Edge> edges, std::initializer_list<Edge> more) {
  edges.insert(edges.end(), more);
  return edges;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PaddleTakeOver,
    ::testing::Values(
        // At position 20 (tick 599, the second H's second dit keyed) the poll
        // after tick 600 takes over: key up at 602, two gaps, the element.
        TakeOverCase{"DahAtPosition20", PaddleDahClosed, 20, 700,
                     Then(TextUpToPosition19, {{599, 1}, {602, 0}, {701, 1}, {846, 0}})},
        TakeOverCase{"DitAtPosition20", PaddleDitClosed, 20, 700,
                     Then(TextUpToPosition19, {{599, 1}, {602, 0}, {701, 1}, {750, 0}})},
        TakeOverCase{
            "SqueezeDoesNotInterrupt", PaddleSqueeze, 20, 700,
            Then(TextUpToPosition19, {{599, 1}, {648, 0}, {697, 1}, {746, 0}, {795, 1}, {844, 0}})},
        // Closed at position 4 (tick 110): nothing until position 7 (tick 257);
        // the poll after 258 takes over and the dah follows two gaps later.
        TakeOverCase{
            "DahAtPosition4WaitsForPosition7",
            PaddleDahClosed,
            4,
            400,
            {{12, 1}, {61, 0}, {110, 1}, {159, 0}, {208, 1}, {257, 0}, {359, 1}, {504, 0}}}),
    [](const auto& test) { return std::string(test.param.Name); });

TEST_F(PaddleTest, BugStraightKeyWaitsThePttDelay) {
  SetPaddleMode(PaddleMode::Bug);
  SetPTTEnabled(true);
  Play({{11, PaddleDahClosed}, {200, PaddleOpen}}, 1000);
  EXPECT_EQ(KeyEdges(), (std::vector<Edge>{{64, 1}, {203, 0}}));
  ASSERT_FALSE(PttEdges().empty());
  EXPECT_EQ(PttEdges().front(), (Edge{12, 1}));
  EXPECT_EQ(PttEdges().back().Level, 0);
  EXPECT_TRUE(AtRest());
}

// As a dah contact in the other modes at position 20 of "HH" (PaddleTakeOver):
// the poll after 600 takes over, and the straight key, taken during the
// second gap, keys from its end.
TEST_F(PaddleTest, BugStraightKeyTakesOverFromText) {
  SetPaddleMode(PaddleMode::Bug);
  QueueText("HH");
  RunUntilReadPos(20);
  Contacts(PaddleDahClosed);
  Play({{800, PaddleOpen}}, 1400);
  EXPECT_EQ(KeyEdges(), Then(TextUpToPosition19, {{599, 1}, {602, 0}, {700, 1}, {803, 0}}));
  EXPECT_TRUE(AtRest());
}

class PaddleWrap : public PaddleTest, public ::testing::WithParamInterface<bool> {};

// A squeeze held from the second element on: dit, dah, dit, ... The 2048th
// element wraps to position 1 and is not sent; the run then ends.
TEST_P(PaddleWrap, After2047Elements) {
  SetPTTEnabled(GetParam());  // with PTT the run starts one position later
  Play({{11, PaddleDitClosed}, {20, PaddleSqueeze}}, 400000);
  const std::vector<Edge> edges = KeyEdges();
  ASSERT_EQ(edges.size(), 2u * 2047);
  for (std::size_t i = 0; i < edges.size(); i += 2) {
    const std::uint64_t down = edges[i + 1].Tick - edges[i].Tick;
    ASSERT_EQ(down, (i / 2) % 2 == 0 ? 49u : 145u) << "element " << i / 2 + 1;
    if (i > 0) {
      ASSERT_EQ(edges[i].Tick - edges[i - 1].Tick, 49u) << "gap before " << i / 2 + 1;
    }
  }
  EXPECT_TRUE(AtRest());
  EXPECT_FALSE(PTTState());
}

INSTANTIATE_TEST_SUITE_P(Ptt, PaddleWrap, ::testing::Bool());

// The real poller. Waits are bounded only so that a fault fails instead of
// hanging; nothing here measures time.
class PaddleThreadTest : public PaddleTest {
 protected:
  void TearDown() override {
    PaddleClose();
    PaddleTest::TearDown();
  }
  template <class Condition>
  static bool Eventually(Condition condition) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!condition()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::yield();
    }
    return true;
  }
  static bool Polled() {
    EngineLock lock;
    return Keyer.PaddleWritePos != 1;
  }
};

TEST_F(PaddleThreadTest, EnablingTwiceLeavesOnePollerAndDisablingStopsIt) {
  Contacts(PaddleDitClosed);
  StartPaddleThread();
  TPaddleThread* first = PaddleThread;
  ASSERT_NE(first, nullptr);
  StartPaddleThread();
  if (PaddleThread != first) {
    first->Terminate();  // lost to the fault: end it so that TearDown's join returns
    FAIL() << "a second poller was started";
  }
  EXPECT_EQ(Thread::Running(), 1);
  EXPECT_TRUE(Eventually(Polled));  // the dit is written; the clock stands still

  SetPaddlePort(0);
  StopPaddleThread();
  EXPECT_EQ(PaddleThread, nullptr);
  EXPECT_TRUE(Eventually([] { return Thread::Running() == 0; }));
}

TEST_F(PaddleThreadTest, CloseJoinsTheRunningPollerAndOneStoppedJustBefore) {
  StartPaddleThread();
  StopPaddleThread();
  StartPaddleThread();
  ASSERT_NE(PaddleThread, nullptr);
  PaddleClose();
  EXPECT_EQ(Thread::Running(), 0);
  EXPECT_EQ(PaddleThread, nullptr);
  EXPECT_EQ(Keyer.PaddlePort, 0);
}

TEST_F(PaddleThreadTest, APollAfterKeyerCloseDoesNotLeavePttOn) {
  SetPTTEnabled(true);
  Contacts(PaddleDitClosed);
  KeyerClose();
  StartPaddleThread();                // a poller still running past KeyerClose
  ASSERT_TRUE(Eventually(PTTState));  // its poll started a run
  PaddleClose();
  EXPECT_FALSE(PTTState());
  ASSERT_FALSE(PttEdges().empty());
  EXPECT_EQ(PttEdges().back().Level, 0);
}

// A device that can signal its inputs' changes: a waiter that blocks until
// the test says the contacts changed or the thread is woken, never by
// itself, so a wake that does not arrive shows as a thread that does not end.
class TestWaiter final : public InputWaiter {
 public:
  bool Mark() noexcept override {
    std::lock_guard lock(mutex_);
    ++marks_;
    marksAtRead_ = marks_;
    return CanWait;
  }
  Result Wait(int) noexcept override {
    std::unique_lock lock(mutex_);
    ++waits_;
    cv_.notify_all();
    cv_.wait(lock, [&] { return changed_ || woken_ || released_; });
    const Result result = changed_ ? Result::Changed : Result::Woken;
    changed_ = woken_ = false;
    --waits_;
    return result;
  }
  void Wake() noexcept override {
    std::lock_guard lock(mutex_);
    woken_ = true;
    cv_.notify_all();
  }
  void Change() {
    std::lock_guard lock(mutex_);
    changed_ = true;
    cv_.notify_all();
  }
  // Lets a thread the fault left waiting end, so that the test can fail
  // instead of hanging.
  void Release() {
    std::lock_guard lock(mutex_);
    released_ = true;
    cv_.notify_all();
  }
  int Marks() {
    std::lock_guard lock(mutex_);
    return marks_;
  }
  bool Waiting() {
    std::lock_guard lock(mutex_);
    return waits_ > 0;
  }

  std::atomic<bool> CanWait{true};

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  int marks_ = 0;
  int marksAtRead_ = 0;
  int waits_ = 0;
  bool changed_ = false;
  bool woken_ = false;
  bool released_ = false;
};

// LPT1 with the waiter; the status reads are counted, each with the number
// of marks before it.
class WaitingPort final : public RecordingDevice {
 public:
  using RecordingDevice::RecordingDevice;
  std::uint8_t In(std::uint16_t offset) override {
    if (offset == 1) MarksAtLastRead = Contacts->Marks();
    return RecordingDevice::In(offset);
  }
  std::shared_ptr<InputWaiter> Waiter(std::uint16_t offset) noexcept override {
    return offset == 1 && Offered ? Contacts : nullptr;
  }

  std::shared_ptr<TestWaiter> Contacts = std::make_shared<TestWaiter>();
  bool Offered = true;
  int MarksAtLastRead = 0;
};

class PaddleWait : public PaddleTest {
 protected:
  void SetUp() override {
    PaddleTest::SetUp();
    io.Map(Lpt1, 3, &port);  // in place of the plain recording device
    port.Set(Status1, PaddleOpen);
    clock.Step(1);  // the first rest tick: from here on the sequencer is idle
  }
  void Contacts(std::uint8_t state) { port.Set(Status1, state); }
  // As RunTo, and before every poll asks whether the thread could wait
  // instead; the ticks at which it could are kept.
  void RunAsking(std::uint64_t t) {
    while (clock.Now() < t) {
      clock.Step(1);
      if (clock.Now() % 2 != 0) continue;
      if (PaddleRestWaiter() != nullptr) Waitable.push_back(clock.Now());
      PaddlePoll();
    }
  }
  std::vector<Edge> PortKeyEdges() const {
    std::vector<Edge> edges;
    int level = 0;
    for (const PortWrite& w : port.Writes) {
      if (w.Port != Lpt1 + 2 || (w.Value & 1) == level) continue;
      level = w.Value & 1;
      edges.push_back({w.Tick, level});
    }
    return edges;
  }

  WaitingPort port{clock, Lpt1};
  std::vector<std::uint64_t> Waitable;
};

TEST_F(PaddleWait, OnlyAtRestWithBothContactsOpenOnAPortThatCanSignal) {
  ASSERT_NE(PaddleRestWaiter(), nullptr);
  EXPECT_EQ(port.Contacts->Marks(), 1);
  EXPECT_EQ(port.MarksAtLastRead, 1) << "the contacts are read after the mark";

  const struct {
    const char* Name;
    std::function<void()> Set, Undo;
  } rows[] = {
      {"dit closed", [&] { Contacts(PaddleDitClosed); }, [&] { Contacts(PaddleOpen); }},
      {"both closed", [&] { Contacts(PaddleSqueeze); }, [&] { Contacts(PaddleOpen); }},
      {"paddle off", [] { SetPaddlePort(0); }, [] { SetPaddlePort(Status1); }},
      {"text being sent", [] { QueueText("E"); },
       [&] {
         RunTo(clock.Now() + 400);
         ASSERT_TRUE(SequencerIdle());
       }},
      {"no waiter", [&] { port.Offered = false; }, [&] { port.Offered = true; }},
      {"the driver cannot wait", [&] { port.Contacts->CanWait = false; },
       [&] { port.Contacts->CanWait = true; }},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.Name);
    row.Set();
    EXPECT_EQ(PaddleRestWaiter(), nullptr);
    row.Undo();
    EXPECT_NE(PaddleRestWaiter(), nullptr) << "and again once it is over";
  }
}

TEST_F(PaddleWait, PollingGoesOnEvery2MsWhileAContactIsClosedOrARunIsKeyed) {
  // A held dit, then the dah contact instead for a moment.
  const Script script = {{20, PaddleDitClosed}, {230, PaddleDahClosed}, {240, PaddleOpen}};
  for (const Change& c : script) {
    RunAsking(c.Tick);
    Contacts(c.Contacts);
  }
  RunAsking(1200);
  // The polling paddle's edges: dits 51 ticks apart while held, the dah
  // taken after the third dit's gap. Asking changes nothing.
  const std::vector<Edge> keyed = PortKeyEdges();
  EXPECT_EQ(keyed,
            (std::vector<Edge>{
                {23, 1}, {72, 0}, {123, 1}, {172, 0}, {223, 1}, {272, 0}, {321, 1}, {466, 0}}));
  ASSERT_FALSE(Waitable.empty());
  // No wait from the closing until the run is over and the sequencer idle.
  const std::uint64_t restAgain = 466 + 49 + 72;  // the dah's gap and the wait after it
  for (const std::uint64_t t : Waitable) {
    EXPECT_TRUE(t <= 20 || t > restAgain) << "could wait at tick " << t;
  }
  EXPECT_EQ(Waitable.front(), 14u);
  EXPECT_EQ(Waitable.back(), 1200u) << "and can wait again at rest";
}

// The real poller on the waiting port.
class PaddleWaitThread : public PaddleWait {
 protected:
  void TearDown() override {
    port.Contacts->Release();  // only a fault leaves the thread waiting here
    PaddleClose();
    PaddleWait::TearDown();
  }
  static bool Eventually(const std::function<bool()>& condition) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!condition()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::yield();
    }
    return true;
  }
};

TEST_F(PaddleWaitThread, SleepsAtRestUntilAContactChanges) {
  StartPaddleThread();
  ASSERT_TRUE(Eventually([&] { return port.Contacts->Waiting(); }));
  Contacts(PaddleDitClosed);
  port.Contacts->Change();
  EXPECT_TRUE(Eventually([] {
    EngineLock lock;
    return Keyer.PaddleWritePos != 1;
  })) << "the dit is written; the clock stands still";
}

TEST_F(PaddleWaitThread, StoppingEndsAWaitAtOnce) {
  StartPaddleThread();
  ASSERT_TRUE(Eventually([&] { return port.Contacts->Waiting(); }));
  StopPaddleThread();
  ASSERT_TRUE(Eventually([] { return Thread::Running() == 0; }))
      << "the waiter was not woken: the thread waits for a change";

  // PaddleClose joins: on a thread of its own, so that a fault fails here.
  StartPaddleThread();
  ASSERT_TRUE(Eventually([&] { return port.Contacts->Waiting(); }));
  std::atomic<bool> closed{false};
  std::thread closer([&] {
    PaddleClose();
    closed = true;
  });
  const bool prompt = Eventually([&] { return closed.load(); });
  port.Contacts->Release();
  closer.join();
  EXPECT_TRUE(prompt) << "PaddleClose waited for a change of the contacts";
  EXPECT_EQ(Thread::Running(), 0);
}

}  // namespace
