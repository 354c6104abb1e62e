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
// Parking: after each tick the idle callback is asked; when it answers true
// the thread parks on a futex until Wake(). Wake is one load when the timer
// is not parked. A caller makes the idle callback answer false before it
// calls Wake (the engine changes its state under the engine lock, then
// wakes); the timer announces its park and asks again before sleeping, so a
// wake that comes just before the park is never lost. After a park the grid
// is re-anchored to the moment of waking and the next tick comes one period
// later.
//
// Threads: Start, Stop and the destructor on one controlling thread (the UI
// thread), never from a callback. Wake and Read from any thread. Tick and
// idle callbacks, and TickDeadlineNs, on the timer's own thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <thread>

#include "core/tick_timer.h"

class PeriodicTimer final : public TickTimer {
 public:
  // SCHED_FIFO priority asked for: above every normal thread, below the
  // kernel's threaded interrupt handlers (50).
  static constexpr int DefaultRealTimePriority = 20;
  static constexpr std::int64_t MaxCatchUpMs = 50;

  struct Counters {
    std::uint64_t Ticks = 0;
    // Ticks that began more than a tenth of a period after their deadline.
    std::uint64_t LateTicks = 0;
    // Ticks that began a whole period or more after their deadline: they ran
    // back to back with a later one. Every missed tick is also late.
    std::uint64_t MissedTicks = 0;
    // Deadlines skipped without a tick after a stall beyond MaxCatchUpMs.
    std::uint64_t DroppedTicks = 0;
    std::uint64_t Parks = 0;
  };

  // realTimePriority 0 keeps normal priority without asking.
  explicit PeriodicTimer(int realTimePriority = DefaultRealTimePriority)
      : priority_(realTimePriority) {}
  ~PeriodicTimer() override;
  PeriodicTimer(const PeriodicTimer&) = delete;
  PeriodicTimer& operator=(const PeriodicTimer&) = delete;

  // Starts the thread; the first tick comes one period later. False when
  // already running, when periodMs is 0 or tick is null, or when the thread
  // cannot be created. idle may be null (never park). Resets the counters.
  bool Start(std::uint16_t periodMs, TickFn tick, IdleFn idle) override;
  // Ends the thread and joins it: no tick runs after Stop returns. Waits at
  // most one period plus the tick in progress.
  void Stop() override;
  void Wake() noexcept override;

  Counters Read() const;
  // True when the running thread was granted SCHED_FIFO.
  bool RealTime() const { return realTime_.load(std::memory_order_relaxed); }
  // The CLOCK_MONOTONIC deadline of the tick now running, in nanoseconds.
  // From the tick callback only.
  std::int64_t TickDeadlineNs() const { return tickDeadlineNs_; }

 private:
  void Run();
  void RunTick(std::int64_t deadline, std::int64_t now);
  bool ParkWhileIdle();

  const int priority_;
  std::int64_t periodNs_ = 0;
  TickFn tick_ = nullptr;
  IdleFn idle_ = nullptr;
  std::thread thread_;
  std::atomic<bool> stopping_{false};
  std::atomic<bool> realTime_{false};
  // Futex word: bit 0 set while the timer parks; each Wake that finds it set
  // adds 2, which ends the futex wait.
  std::atomic<std::uint32_t> parkWord_{0};
  std::int64_t tickDeadlineNs_ = 0;

  std::atomic<std::uint64_t> ticks_{0};
  std::atomic<std::uint64_t> late_{0};
  std::atomic<std::uint64_t> missed_{0};
  std::atomic<std::uint64_t> dropped_{0};
  std::atomic<std::uint64_t> parks_{0};
};
