// PeriodicTimer's real loop on a hand-moved clock against the manual clock:
// the same texts, CQ loops, operations and paddle scripts, each operation at
// the same point between two ticks, must give every key, PTT and tone edge on
// the same tick, while the real timer parks at rest, sleeps through quiet
// ticks and is woken by the operations.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "core/io_space.h"
#include "core/manual_timer.h"
#include "keyer/engine.h"
#include "keyer/front_end_ops.h"
#include "keyer/keyer_control.h"
#include "keyer/keyer_state.h"
#include "keyer/paddle.h"
#include "keyer/port_output.h"
#include "keyer/sequencer.h"
#include "keyer/text_queue.h"
#include "platform/hand_clock.h"
#include "platform/periodic_timer.h"
#include "platform/pi_mutex.h"

namespace {

constexpr std::int64_t PeriodNs = 1'000'000;
constexpr std::int64_t StartNs = 5'000'000'000;
constexpr std::uint16_t Lpt1 = 0x378;
constexpr std::uint16_t Gate = 0x61;

struct Edge {
  std::uint64_t Tick;
  char Line;  // 'k'ey, 'p'tt, 't'one
  int Level;
  bool operator==(const Edge&) const = default;
};
void PrintTo(const Edge& e, std::ostream* os) {
  *os << "{" << e.Line << " " << e.Level << " at " << e.Tick << "}";
}

// Registers that keep what is written and record each change of the key,
// PTT or tone line with the tick number the stamp function gives. The status
// register reads the paddle contacts the test has set.
class LineRecorder : public IoDevice {
 public:
  explicit LineRecorder(std::function<std::uint64_t()> stamp) : stamp_(std::move(stamp)) {}
  std::uint8_t In(std::uint16_t offset) override { return offset == 1 ? Contacts : regs_[offset]; }
  void Out(std::uint16_t offset, std::uint8_t value) override {
    regs_[offset] = value;
    if (gate_) {
      Note('t', (value & 0x03) == 0x03 ? 1 : 0);
    } else if (offset == 0) {
      Note('p', (value & 0x08) != 0 ? 1 : 0);
    } else if (offset == 2) {
      Note('k', value & 0x01);
    }
  }
  void ReleaseLines() noexcept override {}
  LineRecorder& AsGate() {
    gate_ = true;
    return *this;
  }

  std::uint8_t Contacts = PaddleOpen;
  std::vector<Edge>* Edges = nullptr;

 private:
  void Note(char line, int level) {
    int& last = line == 'k' ? key_ : line == 'p' ? ptt_ : tone_;
    if (level == last) return;
    last = level;
    Edges->push_back({stamp_(), line, level});
  }

  std::function<std::uint64_t()> stamp_;
  std::uint8_t regs_[3] = {};
  bool gate_ = false;
  int key_ = 0, ptt_ = 0, tone_ = 0;
};

// One operation of a scenario, done after tick AfterTick and before the next.
struct Op {
  std::uint64_t AfterTick;
  std::function<void(LineRecorder&)> Do;
};

struct Scenario {
  const char* Name;
  std::function<void()> Setup;  // right after KeyerInit
  std::vector<Op> Ops;
  std::uint64_t EndTick;
};
void PrintTo(const Scenario& s, std::ostream* os) {
  *os << s.Name;
}

Op Do(std::uint64_t afterTick, std::function<void()> op) {
  return {afterTick, [op](LineRecorder&) { op(); }};
}

// The paddle thread's polls after every even tick from first to last, with
// the contacts changed at the ticks the script gives.
std::vector<Op> PaddlePolls(std::uint64_t first, std::uint64_t last,
                            std::vector<std::pair<std::uint64_t, std::uint8_t>> script) {
  std::vector<Op> ops;
  for (std::uint64_t t = first + first % 2; t <= last; t += 2) {
    ops.push_back({t, [t, script](LineRecorder& lpt) {
                     for (const auto& [at, contacts] : script) {
                       if (at <= t) lpt.Contacts = contacts;
                     }
                     PaddlePoll();
                   }});
  }
  return ops;
}

std::vector<Op> Join(std::vector<Op> a, const std::vector<Op>& b) {
  a.insert(a.end(), b.begin(), b.end());
  std::stable_sort(a.begin(), a.end(),
                   [](const Op& x, const Op& y) { return x.AfterTick < y.AfterTick; });
  return a;
}

class Engine {
 public:
  Engine() {
    ResetKeyerState();
    lpt1.Edges = &Edges;
    gate.Edges = &Edges;
    io.Map(Lpt1, 3, &lpt1);
    io.Map(Gate, 1, &gate);
  }
  ~Engine() {
    SetKeyerPlatform({});
    ResetKeyerState();
  }

  std::vector<Edge> Edges;
  IoSpace io;
  std::function<std::uint64_t()> stamp;
  LineRecorder lpt1{[this] { return stamp(); }};
  LineRecorder gate{[this] { return stamp(); }};
};

std::vector<Edge> OnTheManualClock(const Scenario& s) {
  Engine engine;
  ManualTimer clock;
  engine.stamp = [&] { return clock.Now(); };
  engine.gate.AsGate();
  SetKeyerPlatform({&engine.io, &clock, nullptr});
  KeyerInit(1);
  s.Setup();
  for (const Op& op : s.Ops) {
    clock.Step(op.AfterTick - clock.Now());
    op.Do(engine.lpt1);
  }
  clock.Step(s.EndTick - clock.Now());
  KeyerClose();
  return engine.Edges;
}

struct RealRun {
  std::vector<Edge> Edges;
  PeriodicTimer::Counters Counters;
  std::uint64_t StalledTick = 0;        // the tick whose wake came late
  std::uint64_t TicksByOperations = 0;  // first ticks after a park
};

// The thread's first wake for a deadline at or after tick AtTick comes Ns
// late, as after a stall of the machine.
struct Stall {
  std::uint64_t AtTick = 0;
  std::int64_t Ns = 0;
};

// True on a thread while it runs a tick: the operation that ends a park
// runs the first tick itself, on the test's thread.
thread_local bool inTick = false;
std::atomic<std::uint64_t> ticksOnTheTestThread{0};
std::thread::id testThread;
void MarkedTick() {
  if (std::this_thread::get_id() == testThread) ++ticksOnTheTestThread;
  inTick = true;
  SequencerTick();
  inTick = false;
}

// Each operation comes half a period after its tick's deadline on the first
// grid, a nanosecond less for each one before it. A grid anchored at a wake
// lies on an earlier operation's time, so every later operation falls after
// one of its deadlines and before the next, as on the manual clock. A tick's
// writes are stamped with the number its deadline has on the first grid,
// rounded up; an operation's with the last tick before it.
RealRun OnTheRealTimer(const Scenario& s, Stall stall = {}) {
  Engine engine;
  HandClock hand(StartNs);
  PiMutex lock;
  PeriodicTimer timer(0, &hand);
  testThread = std::this_thread::get_id();
  ticksOnTheTestThread = 0;
  engine.stamp = [&]() -> std::uint64_t {
    if (std::this_thread::get_id() == testThread && !inTick) {
      return static_cast<std::uint64_t>((hand.NowNs() - StartNs) / PeriodNs);
    }
    return static_cast<std::uint64_t>((timer.TickDeadlineNs() - StartNs + PeriodNs - 1) / PeriodNs);
  };
  engine.gate.AsGate();
  // The engine set up without a timer, then the timer started on the
  // engine's own sequencer with its ticks marked.
  SetKeyerPlatform({&engine.io, nullptr, &lock});
  KeyerInit(1);
  SetKeyerPlatform({&engine.io, &timer, &lock});
  TickTimer::Sequencer marked = EngineSequencer();
  marked.Tick = &MarkedTick;
  timer.Start(1, marked);
  s.Setup();
  RealRun run;
  const std::int64_t stallAt = StartNs + static_cast<std::int64_t>(stall.AtTick) * PeriodNs;
  // Lets the timer run every tick due before t (or up to t, inclusive).
  const auto runTo = [&](std::int64_t t, bool inclusive) {
    for (;;) {
      const std::int64_t wait = hand.Blocked();
      if (wait == HandClock::NeverBlocked || wait > t || (wait == t && !inclusive)) break;
      if (stall.Ns > 0 && run.StalledTick == 0 && wait >= stallAt) {
        run.StalledTick = static_cast<std::uint64_t>((wait - StartNs + PeriodNs - 1) / PeriodNs);
        hand.Set(wait + stall.Ns);
      } else {
        hand.Set(std::max(wait, hand.NowNs()));
      }
    }
    hand.Set(std::max(t, hand.NowNs()));
  };
  std::int64_t earlier = 0;
  for (const Op& op : s.Ops) {
    runTo(StartNs + static_cast<std::int64_t>(op.AfterTick) * PeriodNs + PeriodNs / 2 - earlier++,
          false);
    op.Do(engine.lpt1);
  }
  runTo(StartNs + static_cast<std::int64_t>(s.EndTick) * PeriodNs, true);
  run.Counters = timer.Read();
  run.TicksByOperations = ticksOnTheTestThread;
  KeyerClose();
  run.Edges = engine.Edges;
  return run;
}

class SleepThrough : public ::testing::TestWithParam<Scenario> {};

TEST_P(SleepThrough, KeysEveryEdgeOnTheTickOfTheManualClock) {
  const Scenario& s = GetParam();
  const std::vector<Edge> manual = OnTheManualClock(s);
  const RealRun real = OnTheRealTimer(s);
  ASSERT_FALSE(manual.empty());
  EXPECT_EQ(real.Edges, manual);
  // Every park ended by an operation (all but one still going at the end)
  // ended with the operation running the first tick itself.
  EXPECT_LE(real.TicksByOperations, real.Counters.Parks);
  EXPECT_GE(real.TicksByOperations + 1, real.Counters.Parks);
  // The run slept through most ticks rather than running them.
  EXPECT_GT(real.Counters.SkippedTicks, real.Counters.Ticks / 2) << real.Counters.Ticks;
  EXPECT_EQ(real.Counters.DroppedTicks, 0u);
}

const Scenario Scenarios[] = {
    {"TextQueuedAtRest", [] { SetWPM(40); }, {Do(30, [] { QueueText("PARIS CQ"); })}, 6000},
    {"TypedAheadDuringElementsAndGaps",
     [] {},
     {Do(20, [] { QueueText("A"); }), Do(57, [] { QueueText("N"); }),
      Do(100, [] { QueueText("T"); }), Do(321, [] { QueueText("E"); }),
      Do(900, [] { QueueText("S"); }), Do(3000, [] { QueueText("I"); })},
     4500},
    {"PauseResumeAbortAndSpeed",
     [] {},
     {Do(15, [] { QueueText("TEST MANY WORDS"); }), Do(200, [] { PauseSending(); }),
      Do(230, [] { ResumeSending(); }), Do(700, [] { SetWPM(18); }),
      Do(1300, [] { PauseSending(); }), Do(1310, [] { SetWPM(33); }),
      Do(1900, [] { ResumeSending(); }), Do(2500, [] { AbortSending(); }),
      Do(3100, [] { QueueText("E"); })},
     4000},
    {"PttDelayHoldAndManualPtt",
     [] {
       SetPTTEnabled(true);
       SetPTTTimes(35, 60);
     },
     {Do(12, [] { QueueText("ME"); }), Do(300, [] { PauseSending(); }),
      Do(340, [] { ResumeSending(); }), Do(1500, [] { SetPTT(true); }),
      Do(1550, [] { SetPTT(false); }), Do(1700, [] { ResumeSending(); }),
      Do(1800, [] { AbortSending(); })},
     2500},
    {"CqLoopWithAnAbortInTheLoopWait",
     [] {
       SetWPM(30);
       SetLoopInterval(0.35);
       SetLoopMax(3);
     },
     {Do(40, [] { SendCQ("CQ"); }), Do(5000, [] { SendCQ("TEST"); }),
      Do(5800, [] { AbortSending(); })},
     7000},
    {"CqLoopToItsEnd",
     [] {
       SetLoopInterval(0.2);
       SetLoopMax(2);
       SetPTTEnabled(true);
     },
     {Do(11, [] { SendCQ("K"); })},
     3000},
    {"ALoopWaitLongerThanTheLongestSleep",
     [] {
       SetLoopInterval(1200.0);
       SetLoopMax(2);
     },
     {Do(11, [] { SendCQ("E"); })},
     1'201'000},
    {"PaddleRunWithPtt",
     [] {
       SetPaddlePort(Lpt1 + 1);
       SetPTTEnabled(true);
       SetPTTTimes(20, 80);
     },
     PaddlePolls(12, 1800,
                 {{100, PaddleDitClosed},
                  {260, PaddleSqueeze},
                  {700, PaddleOpen},
                  {815, PaddleDahClosed},
                  {1000, PaddleOpen}}),
     2400},
    {"PaddleTakesOverFromText", [] { SetPaddlePort(Lpt1 + 1); },
     Join({Do(20, [] { QueueText("PARIS PARIS"); })},
          PaddlePolls(22, 2600, {{1400, PaddleDahClosed}, {1700, PaddleOpen}})),
     3000},
    {"FarnsworthKeyCompensationAndRatio",
     [] {
       SetWPM(30);
       SetFarnsworthWpm(12);
       SetKeyCompensation(6);
       SetDitDahRatio(60);
     },
     {Do(20, [] { QueueText("PARIS 5NN"); }), Do(1500, [] { PauseSending(); }),
      Do(1620, [] { ResumeSending(); })},
     12000},
    {"BugWithAStraightKeyedDah",
     [] {
       SetPaddlePort(Lpt1 + 1);
       SetPaddleMode(PaddleMode::Bug);
     },
     PaddlePolls(
         12, 1400,
         {{50, PaddleDitClosed}, {400, PaddleOpen}, {600, PaddleDahClosed}, {910, PaddleOpen}}),
     1800},
    // Tick 216 reads the first E's ElemEndChar, which the timer takes in one
    // step with the character gap; the poll right after it must find the
    // sequencer in the next slot, far enough ahead to be taken over.
    {"PaddleTakesOverAtTheEndOfACharacter", [] { SetPaddlePort(Lpt1 + 1); },
     Join({Do(21, [] { QueueText("EEEE"); })},
          PaddlePolls(22, 900, {{216, PaddleDahClosed}, {230, PaddleOpen}})),
     1200},
};

INSTANTIATE_TEST_SUITE_P(Scenarios, SleepThrough, ::testing::ValuesIn(Scenarios),
                         [](const auto& test) { return std::string(test.param.Name); });

// A text's spaces and word gaps are slept through whole: past the first
// tick, the timer runs a tick only where a line changes, and where the text
// ends.
TEST(SleepThroughSpaces, TicksRunOnlyWhereALineChanges) {
  const auto ticksRun = [](const RealRun& r) { return r.Counters.Ticks - r.Counters.SkippedTicks; };
  const RealRun rest = OnTheRealTimer({"at rest", [] {}, {}, 6000});
  const RealRun text =
      OnTheRealTimer({"PARIS PARIS", [] {}, {Do(10, [] { QueueText("PARIS PARIS "); })}, 6000});
  ASSERT_EQ(text.Edges.size(), 2u * 2 * 28);  // key and tone together, 28 edges a word
  // Those at rest (the first tick; the end of the text and a rest tick,
  // which come behind the text instead) and one for each key edge.
  EXPECT_EQ(ticksRun(text), ticksRun(rest) + 56);
}

// The console's look for a character's end brings the ticks slept through up
// to date: it finds each end on the tick the manual clock has it, though the
// timer sleeps on through the space behind it.
TEST(SleepThroughSpaces, TheEndOfACharacterIsFoundOnItsTick) {
  std::vector<int> found;
  const auto look = [&](std::uint64_t afterTick) {
    return Do(afterTick, [&found] { found.push_back(TakeCharSent() ? 1 : 0); });
  };
  // T keys from tick 11: its dah, its character gap, its end at tick 301,
  // then the space up to the next T at tick 497.
  const Scenario text{"T T",
                      [] {},
                      {Do(10, [] { QueueText("T T"); }), look(100), look(300), look(301), look(320),
                       look(496), look(500)},
                      600};
  OnTheManualClock(text);
  const std::vector<int> manual = found;
  found.clear();
  OnTheRealTimer(text);
  EXPECT_EQ(manual, (std::vector<int>{0, 0, 1, 0, 1, 0}));
  EXPECT_EQ(found, manual);
}

// A wake 10 ms late runs the overdue ticks back to back on the grid: no edge
// moves. One 200 ms late drops the overdue deadlines of the tick that acts,
// instead of keying them in a burst: every later edge comes that many ticks
// later, and the elements keep their lengths.
TEST(SleepThroughStalls, LateWakesCatchUpAndAStallBeyondTheCapIsDropped) {
  const Scenario& text = Scenarios[0];
  const std::vector<Edge> manual = OnTheManualClock(text);

  const RealRun late = OnTheRealTimer(text, {1000, 10 * PeriodNs});
  EXPECT_EQ(late.Edges, manual);
  EXPECT_GT(late.StalledTick, 0u);
  EXPECT_GE(late.Counters.MissedTicks, 1u);
  EXPECT_EQ(late.Counters.DroppedTicks, 0u);

  const RealRun stalled = OnTheRealTimer(text, {1000, 200 * PeriodNs});
  const std::uint64_t dropped = stalled.Counters.DroppedTicks;
  // 200 ms after the thread's wake, a little before the tick's deadline.
  EXPECT_GE(dropped, 199u);
  EXPECT_LE(dropped, 200u);
  std::vector<Edge> shifted = manual;
  for (Edge& e : shifted) {
    if (e.Tick >= stalled.StalledTick) e.Tick += dropped;
  }
  EXPECT_EQ(stalled.Edges, shifted) << "stalled at tick " << stalled.StalledTick;
}

}  // namespace
