#include "platform/periodic_timer.h"

#include <gtest/gtest.h>
#include <sys/prctl.h>
#include <time.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <thread>

#include "platform/hand_clock.h"
#include "platform/pi_mutex.h"
#include "platform/wait_for.h"

namespace {

constexpr std::int64_t Ms = 1'000'000;

std::int64_t NowNs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec * 1'000'000'000 + ts.tv_nsec;
}

// What the plain-function callbacks share with the test body.
struct Probe {
  PeriodicTimer* Timer = nullptr;
  std::atomic<std::uint64_t> Ticks{0};
  std::atomic<bool> Stopped{false};
  std::atomic<bool> TickedAfterStop{false};
  std::atomic<long> Slack{-1};
  std::atomic<std::int64_t> LastDeadline{0};
  // Deadlines of the first ticks; read by the test once the timer is stopped.
  std::array<std::int64_t, 128> Deadlines{};
  // Tick number StallTick sleeps StallNs inside the callback.
  std::uint64_t StallTick = 0;
  std::int64_t StallNs = 0;
  std::atomic<std::int64_t> StallEndNs{0};

  std::atomic<bool> Idle{false};
  // The idle callback's Nth true answer lets the waker make the timer busy
  // and call Wake, optionally waiting until it has.
  std::atomic<int> InjectOnAnswer{0};
  bool WaitForWaker = false;
  std::atomic<bool> WakerGo{false};
  std::atomic<bool> WakerDone{false};
};

Probe* probe = nullptr;

void Tick() {
  Probe& p = *probe;
  if (p.Stopped.load()) p.TickedAfterStop.store(true);
  const std::uint64_t n = p.Ticks.load() + 1;
  const std::int64_t deadline = p.Timer->TickDeadlineNs();
  if (n <= p.Deadlines.size()) p.Deadlines[n - 1] = deadline;
  p.LastDeadline.store(deadline);
  p.Slack.store(prctl(PR_GET_TIMERSLACK, 0, 0, 0, 0));
  if (n == p.StallTick) {
    const timespec stall{0, static_cast<long>(p.StallNs)};
    nanosleep(&stall, nullptr);
    p.StallEndNs.store(NowNs());
  }
  p.Ticks.store(n);
}

bool Idle() {
  Probe& p = *probe;
  const bool idle = p.Idle.load();
  if (idle && p.InjectOnAnswer.load() > 0 && p.InjectOnAnswer.fetch_sub(1) == 1) {
    p.WakerGo.store(true);
    while (p.WaitForWaker && !p.WakerDone.load()) std::this_thread::yield();
  }
  return idle;
}

class PeriodicTimerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    probe = &p;
    p.Timer = &timer;
  }
  void TearDown() override {
    timer.Stop();
    probe = nullptr;
  }
  bool Start() { return timer.Start(1, &Tick, &Idle); }
  std::uint64_t Ticks() const { return p.Ticks.load(); }

  Probe p;
  PeriodicTimer timer;
};

TEST_F(PeriodicTimerTest, TicksUntilStopAndNeverAfterAcrossRestarts) {
  timer.Stop();  // not started: nothing to stop
  for (int round = 0; round < 10; ++round) {
    p.Stopped = false;
    const std::uint64_t before = Ticks();
    ASSERT_TRUE(Start());
    EXPECT_FALSE(Start()) << "a running timer must refuse a second Start";
    ASSERT_TRUE(WaitFor([&] { return Ticks() >= before + 3; }));
    timer.Stop();
    p.Stopped = true;
    EXPECT_EQ(timer.Read().Ticks, Ticks() - before);
    LetOtherThreadsRun();
    ASSERT_FALSE(p.TickedAfterStop) << "round " << round;
  }
  timer.Stop();
  // Recent kernels give a SCHED_FIFO thread no slack at all (0).
  EXPECT_LE(p.Slack.load(), 1) << "the kernel's default slack was kept";
}

TEST_F(PeriodicTimerTest, RefusesToStartWithoutPeriodOrTick) {
  EXPECT_FALSE(timer.Start(0, &Tick, &Idle));
  EXPECT_FALSE(timer.Start(1, nullptr, &Idle));
  LetOtherThreadsRun();
  EXPECT_EQ(Ticks(), 0u);
}

TEST_F(PeriodicTimerTest, TicksAtNormalPriorityWhenRealTimeIsNotGranted) {
  // 0 does not ask; an out-of-range priority is refused like EPERM is.
  for (const int priority : {0, 100000}) {
    PeriodicTimer normal(priority);
    p.Timer = &normal;
    const std::uint64_t before = Ticks();
    ASSERT_TRUE(normal.Start(1, &Tick, &Idle));
    EXPECT_FALSE(normal.RealTime()) << priority;
    EXPECT_TRUE(WaitFor([&] { return Ticks() >= before + 3; })) << priority;
    normal.Stop();
    EXPECT_EQ(p.Slack.load(), 1) << priority;
  }
}

TEST_F(PeriodicTimerTest, ParksWhileIdleAndTicksAgainAfterWake) {
  ASSERT_TRUE(Start());
  ASSERT_TRUE(WaitFor([&] { return Ticks() >= 5; }));
  p.Idle = true;
  ASSERT_TRUE(WaitFor([&] { return timer.Read().Parks == 1; }));
  const std::uint64_t parkedAt = Ticks();
  LetOtherThreadsRun();
  EXPECT_EQ(Ticks(), parkedAt) << "ticked while parked";

  // Still idle: one tick on a grid anchored at the wake, then the next park.
  const std::int64_t wokenAt = NowNs();
  timer.Wake();
  ASSERT_TRUE(WaitFor([&] { return timer.Read().Parks == 2; }));
  EXPECT_EQ(Ticks(), parkedAt + 1);
  EXPECT_GT(p.LastDeadline.load(), wokenAt) << "the grid from before the park was kept";

  p.Idle = false;
  timer.Wake();
  EXPECT_TRUE(WaitFor([&] { return Ticks() >= parkedAt + 20; }));
  EXPECT_EQ(timer.Read().Parks, 2u);
}

// On a clock moved by hand: the first tick comes a period after Start; a
// wake from rest ticks at the moment of the wake, and the grid goes on from
// there.
TEST(PeriodicTimerOnAHandClock, AWakeFromRestTicksAtOnceOnAGridAnchoredAtTheWake) {
  constexpr std::int64_t Start = 3'000'000'000;
  HandClock hand(Start);
  PeriodicTimer timer(0, &hand);
  Probe p;
  probe = &p;
  p.Timer = &timer;
  p.Idle = true;
  ASSERT_TRUE(timer.Start(1, &Tick, &Idle));
  EXPECT_EQ(hand.Blocked(), Start + Ms);
  hand.Set(Start + Ms);
  EXPECT_EQ(hand.Blocked(), TimerClock::NoDeadline) << "did not park at rest";
  EXPECT_EQ(p.Ticks.load(), 1u);

  const std::int64_t wake = Start + 7 * Ms + 300'000;
  hand.Set(wake);
  p.Idle = false;
  timer.Wake();
  EXPECT_EQ(hand.Blocked(), wake + Ms);
  EXPECT_EQ(p.Ticks.load(), 2u);
  EXPECT_EQ(p.Deadlines[1], wake);
  hand.Set(wake + Ms);
  EXPECT_EQ(hand.Blocked(), wake + 2 * Ms);
  timer.Stop();
  EXPECT_EQ(p.Deadlines[2], wake + Ms);
  probe = nullptr;
}

struct WakeRace {
  const char* Name;
  int Answer;         // which true answer of the idle callback the wake lands in
  bool WaitForWaker;  // the wake completes inside that answer, or races with the park
  int Rounds;
};

class WakeBeforePark : public PeriodicTimerTest, public ::testing::WithParamInterface<WakeRace> {};

// The timer asks twice before it sleeps (before and after announcing the
// park); a wake landing in either answer, or racing with the sleep, must end
// the park.
TEST_P(WakeBeforePark, IsNeverLost) {
  const WakeRace race = GetParam();
  p.WaitForWaker = race.WaitForWaker;
  std::atomic<bool> quit{false};
  std::thread waker([&] {
    while (!quit.load()) {
      if (p.WakerGo.exchange(false)) {
        p.Idle = false;
        timer.Wake();
        p.WakerDone = true;
      } else {
        std::this_thread::yield();
      }
    }
  });
  ASSERT_TRUE(Start());
  for (int round = 0; round < race.Rounds; ++round) {
    p.WakerDone = false;
    p.InjectOnAnswer = race.Answer;
    p.Idle = true;
    ASSERT_TRUE(WaitFor([&] { return p.WakerDone.load(); })) << "round " << round;
    const std::uint64_t base = Ticks();
    ASSERT_TRUE(WaitFor([&] { return Ticks() >= base + 3; })) << "wake lost in round " << round;
  }
  quit = true;
  waker.join();
}

INSTANTIATE_TEST_SUITE_P(Windows, WakeBeforePark,
                         ::testing::Values(WakeRace{"DuringFirstCheck", 1, true, 50},
                                           WakeRace{"DuringRecheck", 2, true, 50},
                                           WakeRace{"RacingThePark", 1, false, 300}),
                         [](const auto& test) { return std::string(test.param.Name); });

TEST_F(PeriodicTimerTest, LateTicksRunBackToBackOnTheGrid) {
  p.StallTick = 20;
  p.StallNs = 10 * Ms;
  ASSERT_TRUE(Start());
  ASSERT_TRUE(WaitFor([&] { return Ticks() >= 100; }));
  timer.Stop();
  for (std::size_t i = 0; i < 100; ++i) {
    ASSERT_EQ(p.Deadlines[i] - p.Deadlines[0], static_cast<std::int64_t>(i) * Ms)
        << "tick " << i + 1;
  }
  const PeriodicTimer::Counters c = timer.Read();
  // Ticks 21 to 29 fall due inside the stall and run at least a period late.
  EXPECT_GE(c.MissedTicks, 9u);
  EXPECT_GE(c.LateTicks, c.MissedTicks);
  EXPECT_EQ(c.DroppedTicks, 0u);
}

TEST_F(PeriodicTimerTest, StallBeyondTheCatchUpLimitIsDroppedNotReplayed) {
  p.StallTick = 5;
  p.StallNs = 4 * PeriodicTimer::MaxCatchUpMs * Ms;
  ASSERT_TRUE(Start());
  ASSERT_TRUE(WaitFor([&] { return Ticks() >= 10; }));
  timer.Stop();
  // Tick 6 falls due within a period of the stall's end, not right behind tick 5.
  EXPECT_GT(p.Deadlines[5], p.StallEndNs.load() - Ms);
  for (std::size_t i = 6; i < 10; ++i) {
    EXPECT_EQ(p.Deadlines[i] - p.Deadlines[5], static_cast<std::int64_t>(i - 5) * Ms);
  }
  EXPECT_GE(timer.Read().DroppedTicks, 1u);
}

}  // namespace

// A sequencer whose every tick that runs is followed by QuietTicks that key
// nothing, on a clock moved by hand: the timer sleeps through them and ends
// the sleep its spin lead before the next tick's deadline. Each wake comes
// LateUs after the moment asked for. The lead settles at about that
// lateness (a quarter of the wakes earlier than it), within
// [0, MaxSpinLeadUs], and no tick runs before its deadline.
namespace {
namespace quiet {

constexpr std::uint32_t QuietTicks = 40;
std::uint32_t left = 0;
std::atomic<std::int64_t> ranAt{0};
std::atomic<std::int64_t> ranDeadline{0};
std::atomic<int> runs{0};
HandClock* hand = nullptr;
PeriodicTimer* timer = nullptr;

void Tick() {
  if (left > 0) {
    --left;
    return;
  }
  ranAt.store(hand->NowNs());
  ranDeadline.store(timer->TickDeadlineNs());
  runs.fetch_add(1);
  left = QuietTicks;
}
bool Idle() {
  return false;
}
std::uint32_t Quiet() {
  return left;
}
void Skip(std::uint32_t n) {
  left -= n;
}

}  // namespace quiet

struct WakeLateness {
  const char* Name;
  std::int64_t LateUs;
  // The lead once settled (the last 40 of 160 sleeps), in microseconds.
  std::int64_t LeadFromUs, LeadToUs;
};

class SpinLead : public ::testing::TestWithParam<WakeLateness> {};

TEST_P(SpinLead, FollowsHowLateWakesComeAndNeverRunsATickEarly) {
  const WakeLateness c = GetParam();
  constexpr std::int64_t Start = 5'000'000'000;
  HandClock hand(Start);
  PiMutex lock;
  PeriodicTimer timer(0, &hand);
  quiet::hand = &hand;
  quiet::timer = &timer;
  quiet::left = 0;
  quiet::runs = 0;
  TickTimer::Sequencer s;
  s.Tick = &quiet::Tick;
  s.Idle = &quiet::Idle;
  s.Quiet = &quiet::Quiet;
  s.Skip = &quiet::Skip;
  s.Lock = &lock;
  ASSERT_TRUE(timer.Start(1, s));
  std::int64_t leastLead = INT64_MAX;
  std::int64_t mostLead = INT64_MIN;
  std::int64_t wait = hand.Blocked();
  for (int run = 1; run <= 160; ++run) {
    // The sleep (through the quiet ticks, after the first run), ending
    // LateUs late, then perhaps the spin to the deadline, on time.
    const std::int64_t due =
        Start + (1 + static_cast<std::int64_t>(run - 1) * (quiet::QuietTicks + 1)) * Ms;
    ASSERT_NE(wait, HandClock::NeverBlocked);
    if (run > 120) {
      leastLead = std::min(leastLead, due - wait);
      mostLead = std::max(mostLead, due - wait);
    }
    hand.Set(wait + c.LateUs * 1000);
    wait = hand.Blocked();
    while (quiet::runs.load() < run) {
      ASSERT_EQ(wait, due) << "run " << run << " waits for something else than its deadline";
      hand.Set(wait);
      wait = hand.Blocked();
    }
    EXPECT_GE(quiet::ranAt.load(), quiet::ranDeadline.load())
        << "run " << run << " came before its deadline";
  }
  timer.Stop();
  EXPECT_GE(leastLead, c.LeadFromUs * 1000);
  EXPECT_LE(mostLead, c.LeadToUs * 1000);
}

// On time, the lead falls to nothing and the thread sleeps to the deadline
// itself; 60 us late, it keeps between three and four microseconds under
// the lateness, so the tick runs at most that late; far late, it stops at
// its limit.
INSTANTIATE_TEST_SUITE_P(Cases, SpinLead,
                         ::testing::Values(WakeLateness{"OnTime", 0, 0, 0},
                                           WakeLateness{"SixtyMicrosecondsLate", 60, 57, 60},
                                           WakeLateness{"FarLate", 900, 150, 150}),
                         [](const auto& test) { return std::string(test.param.Name); });

}  // namespace
