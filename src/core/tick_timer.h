// The engine's periodic tick source: the stand-in for the multimedia timer's
// 1 ms periodic callback. PeriodicTimer is the real one; ManualTimer lets tests
// step ticks by hand.
//
// Threads: Start, Stop on the UI thread. Wake from any thread, also while the
// timer has not parked yet (a wake before the park is never lost). The tick
// and idle callbacks run on the timer's own thread (or the test's thread for
// the ManualTimer).
#pragma once

#include <cstdint>

class TickTimer {
 public:
  using TickFn = void (*)();
  // True when the next tick would change nothing observable (the keyer at
  // rest, paused or halted). A real timer may then park until Wake().
  using IdleFn = bool (*)();

  virtual ~TickTimer() = default;

  // Starts calling tick every periodMs milliseconds. Returns false when the
  // timer could not be started.
  virtual bool Start(std::uint16_t periodMs, TickFn tick, IdleFn idle) = 0;
  // Stops the timer; no tick runs after Stop returns.
  virtual void Stop() = 0;
  // Ends a park: ticking resumes within one period.
  virtual void Wake() noexcept {}
};
