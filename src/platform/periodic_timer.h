// The real-time tick: a thread that calls the tick callback every period,
// sleeping to absolute deadlines on CLOCK_MONOTONIC with 1 ns timer slack.
// It asks for SCHED_FIFO and keeps normal priority when refused (a normal
// user gets EPERM). It never calls mlockall(MCL_FUTURE): for a normal user
// that makes every later thread fail to start.
//
// Deadlines stay on one grid while ticking: a late wake runs the overdue
// ticks back to back, so a long run keeps exact time. A stall longer than
// MaxCatchUpMs (the process stopped by job control, a VM pause) is not
// replayed as a burst of keying; the overdue deadlines are dropped and
// counted instead.
//
// Sleeping through quiet ticks: given the sequencer's quiet-tick functions
// and the engine lock, the thread asks after each tick how many of the next
// ticks key nothing (a countdown running down), and sleeps until the
// deadline of the first one that may act, on the same grid, ending the sleep
// a little early and spinning the rest when it wakes in time (see SpinLead).
// The ticks in between are accounted in one step (Skip) when the thread
// wakes, or earlier by an operation from another thread: the engine calls
// BeforeOperation under its lock, which accounts the quiet ticks due by
// then, so the operation meets the engine as it would be with a tick every
// period.
// AfterOperation then learns the new count of quiet ticks; when it has
// shrunk, the thread is woken and plans again. While sleeping through, the
// timer's own state changes only under the engine lock, so the thread and
// the operations never both account a tick. Quiet ticks that fell due during
// a stall are accounted however late they are (they key nothing); the cap
// applies to the tick that acts.
//
// Parking: after each tick the idle callback is asked; when it answers true
// the thread parks on a futex until Wake(). Wake is one load when the timer
// is neither parked nor sleeping through. A caller makes the idle callback
// answer false before it calls Wake (the engine changes its state under the
// engine lock, then wakes); the timer announces its park and asks again
// before sleeping, so a wake that comes just before the park is never lost.
// After a park the grid is re-anchored to the moment of waking and the first
// tick runs at once.
//
// Leaving rest at once: given the engine lock, the thread parks under it,
// and the operation that makes the keyer busy runs that first tick itself,
// in AfterOperation, under the lock, with the grid anchored at that moment:
// the first key-down does not wait for the parked thread to be scheduled.
// The thread, woken, takes the ticks on from the next deadline of that grid,
// as if it had run the first one itself.
//
// Threads: Start, Stop and the destructor on one controlling thread (the UI
// thread), never from a callback. Wake and Read from any thread;
// BeforeOperation and AfterOperation with the engine lock held. Tick and
// idle callbacks, and TickDeadlineNs, on the timer's own thread, except the
// first tick after a park, which runs on the thread of the operation that
// ends it, under the engine lock.
#pragma once

#include <atomic>
#include <climits>
#include <cstdint>
#include <thread>

#include "core/tick_timer.h"

// The timer's time and waits: CLOCK_MONOTONIC and futex(2) in the program,
// a clock moved by hand in a test, so the real loop runs deterministically.
class TimerClock {
 public:
  static constexpr std::int64_t NoDeadline = LLONG_MAX;

  virtual ~TimerClock() = default;
  virtual std::int64_t NowNs() noexcept = 0;
  // Sleeps until deadlineNs; may return early (the caller looks again).
  virtual void SleepUntil(std::int64_t deadlineNs) noexcept = 0;
  // Spins until deadlineNs, for the last microseconds before a tick.
  virtual void SpinUntil(std::int64_t deadlineNs) noexcept = 0;
  // Waits while word holds expected, until deadlineNs at the latest
  // (NoDeadline: no limit); may return early.
  virtual void Wait(std::atomic<std::uint32_t>& word, std::uint32_t expected,
                    std::int64_t deadlineNs) noexcept = 0;
  // Ends up to count waits on word; the caller has changed the word first.
  virtual void Notify(std::atomic<std::uint32_t>& word, int count) noexcept = 0;
};

// CLOCK_MONOTONIC, clock_nanosleep and futex(2).
TimerClock& SystemTimerClock();

class PeriodicTimer final : public TickTimer {
 public:
  // SCHED_FIFO priority asked for: above every normal thread, below the
  // kernel's threaded interrupt handlers (50).
  static constexpr int DefaultRealTimePriority = 20;
  // What ApplyFrontEndPriority gives a front end's thread: below the tick,
  // above every normal thread.
  static constexpr int FrontEndRealTimePriority = 10;
  static constexpr std::int64_t MaxCatchUpMs = 50;
  // SpinLead: woken from a long sleep, with its CPU gone idle, a thread
  // comes tens of microseconds late (50 to 100 on a virtual machine), more
  // than one woken every period. So a sleep through quiet ticks ends the
  // lead before the deadline of the tick that acts; a wake that comes before
  // the deadline spins the rest of the way, one that comes after runs the
  // tick at once, that much late. No tick runs before its deadline. The lead
  // follows the wakes' lateness and settles where one wake in
  // SpinLeadQuantile comes before it: those spin, briefly, and the others
  // key their edge a few microseconds late, where a lead longer than most
  // wakes would spin on every one of them. Each wake moves the lead by at
  // most LeadStepUs; it starts at InitialSpinLeadUs and stays within
  // [0, MaxSpinLeadUs]: below one period, so no other tick falls due while
  // the thread spins.
  static constexpr std::int64_t InitialSpinLeadUs = 50;
  static constexpr std::int64_t MaxSpinLeadUs = 150;
  static constexpr std::int64_t LeadStepUs = 4;
  static constexpr int SpinLeadQuantile = 4;

  struct Counters {
    // Every tick accounted: run, or skipped while sleeping through.
    std::uint64_t Ticks = 0;
    // Ticks that began more than a tenth of a period after their deadline.
    std::uint64_t LateTicks = 0;
    // Ticks that began a whole period or more after their deadline: they ran
    // back to back with a later one. Every missed tick is also late.
    std::uint64_t MissedTicks = 0;
    // Deadlines skipped without a tick after a stall beyond MaxCatchUpMs.
    std::uint64_t DroppedTicks = 0;
    std::uint64_t Parks = 0;
    // Ticks accounted in one step with others, not run: part of Ticks.
    std::uint64_t SkippedTicks = 0;
    // Sleeps through quiet ticks, and those an operation cut short.
    std::uint64_t QuietSleeps = 0;
    std::uint64_t EarlyWakes = 0;
  };

  // realTimePriority 0 keeps normal priority without asking. clock nullptr:
  // the system's.
  explicit PeriodicTimer(int realTimePriority = DefaultRealTimePriority,
                         TimerClock* clock = nullptr)
      : priority_(realTimePriority), clock_(clock != nullptr ? *clock : SystemTimerClock()) {}
  ~PeriodicTimer() override;
  PeriodicTimer(const PeriodicTimer&) = delete;
  PeriodicTimer& operator=(const PeriodicTimer&) = delete;

  // Starts the thread; the first tick comes one period later. False when
  // already running, when periodMs is 0 or the tick is null, or when the
  // thread cannot be created. Idle may be null (never park); Quiet, Skip and
  // Lock null: every tick is run. Resets the counters.
  using TickTimer::Start;
  bool Start(std::uint16_t periodMs, const Sequencer& sequencer) override;
  // Ends the thread and joins it: no tick runs after Stop returns. Waits at
  // most one period plus the tick in progress.
  void Stop() override;
  void Wake() noexcept override;
  void BeforeOperation() noexcept override;
  bool AfterOperation(bool busy) noexcept override;

  Counters Read() const;
  // True when the running thread was granted SCHED_FIFO.
  bool RealTime() const { return realTime_.load(std::memory_order_relaxed); }
  // The deadline of the tick now running, on the timer's clock, in
  // nanoseconds. From the tick callback only.
  std::int64_t TickDeadlineNs() const { return tickDeadlineNs_; }

 private:
  // How a park ended: it did not happen (the keyer was busy again), the
  // thread was woken to tick at once, or an operation ran the tick.
  enum class Unpark { NotParked, Woken, TickRun };

  void Run();
  void RunTick(std::int64_t deadline, std::int64_t now);
  std::int64_t AfterTick(std::int64_t deadline, bool& spin);
  Unpark ParkWhileIdle(std::int64_t& deadline);
  std::int64_t SleepThroughQuiet(std::int64_t deadline, bool& spin);
  void FollowWakeLateness(std::int64_t lateNs);
  void AccountDueLocked(std::int64_t now);

  const int priority_;
  TimerClock& clock_;
  std::int64_t periodNs_ = 0;
  Sequencer sequencer_;
  std::thread thread_;
  std::atomic<bool> stopping_{false};
  std::atomic<bool> realTime_{false};
  // Futex word: bit 0 set while the timer parks or sleeps through quiet
  // ticks; each Wake that finds it set adds 2, which ends the wait.
  std::atomic<std::uint32_t> parkWord_{0};
  std::int64_t tickDeadlineNs_ = 0;
  // The timer thread's own: how long before a deadline a sleep through
  // quiet ticks ends.
  std::int64_t spinLeadNs_ = 0;

  // Under the engine lock: atRest_ while the thread parks at rest and no
  // operation has run the first tick yet; handedDeadlineNs_ the deadline of
  // the tick after the one an operation ran.
  bool atRest_ = false;
  std::int64_t handedDeadlineNs_ = 0;

  // While sleeping through (quiet_ true), under the engine lock only: ticks
  // up to number quietEnd_ are quiet; nextDeadlineNs_ is the deadline
  // of tick number Ticks + 1.
  bool quiet_ = false;
  std::uint64_t quietEnd_ = 0;
  std::int64_t nextDeadlineNs_ = 0;

  std::atomic<std::uint64_t> ticks_{0};
  std::atomic<std::uint64_t> late_{0};
  std::atomic<std::uint64_t> missed_{0};
  std::atomic<std::uint64_t> dropped_{0};
  std::atomic<std::uint64_t> parks_{0};
  std::atomic<std::uint64_t> skipped_{0};
  std::atomic<std::uint64_t> quietSleeps_{0};
  std::atomic<std::uint64_t> earlyWakes_{0};
};

// Gives the calling thread SCHED_FIFO at FrontEndRealTimePriority when a
// PeriodicTimer ticks at real-time priority, so a front end's request (the
// network server's datagram) is not kept waiting behind normal threads;
// leaves the thread as it is otherwise, or when refused. Returns true when
// granted. Any thread, for itself.
bool ApplyFrontEndPriority();
