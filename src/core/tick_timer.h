// The engine's periodic tick source: the stand-in for the multimedia timer's
// 1 ms periodic callback. PeriodicTimer is the real one; ManualTimer lets tests
// step ticks by hand.
//
// A timer given the sequencer's quiet-tick functions and the engine lock may
// sleep through ticks that would key nothing (a countdown running down), and
// account them in one step. The engine then calls BeforeOperation and AfterOperation, under its
// lock, around every operation from another thread, so each operation sees
// the ticks that have fallen due and takes effect on the tick it would with
// a tick every period.
//
// Threads: Start, Stop on the UI thread. Wake from any thread, also while the
// timer has not parked yet (a wake before the park is never lost).
// BeforeOperation and AfterOperation from any thread, with the engine lock
// held. The tick and idle callbacks run on the timer's own thread (or the
// test's thread for the ManualTimer); a timer given the engine lock may run
// the first tick after rest in AfterOperation, on the operation's thread.
#pragma once

#include <cstdint>

class EngineMutex;

class TickTimer {
 public:
  using TickFn = void (*)();
  // True when the next tick would change nothing observable (the keyer at
  // rest, paused or halted). A real timer may then park until Wake().
  using IdleFn = bool (*)();
  // How many ticks from the next one on key nothing and may be taken in one
  // step once due, as long as every operation first brings them up to date;
  // 0 when the next tick may act. Caller holds the engine lock.
  using QuietFn = std::uint32_t (*)();
  // Does what that many quiet ticks would do, in one step. Caller holds the
  // engine lock.
  using SkipFn = void (*)(std::uint32_t ticks);

  // What a timer drives. Quiet, Skip and Lock come together or not at all;
  // without them every tick is run.
  struct Sequencer {
    TickFn Tick = nullptr;
    IdleFn Idle = nullptr;
    QuietFn Quiet = nullptr;
    SkipFn Skip = nullptr;
    EngineMutex* Lock = nullptr;

    // This sequencer as a timer drives it: Quiet, Skip and Lock cleared
    // unless all three are given.
    Sequencer QuietOrNone() const {
      Sequencer s = *this;
      if (Quiet == nullptr || Skip == nullptr || Lock == nullptr) {
        s.Quiet = nullptr;
        s.Skip = nullptr;
        s.Lock = nullptr;
      }
      return s;
    }
  };

  virtual ~TickTimer() = default;

  // Starts calling the tick every periodMs milliseconds. Returns false when
  // the timer could not be started.
  virtual bool Start(std::uint16_t periodMs, const Sequencer& sequencer) = 0;
  bool Start(std::uint16_t periodMs, TickFn tick, IdleFn idle) {
    Sequencer s;
    s.Tick = tick;
    s.Idle = idle;
    return Start(periodMs, s);
  }
  // Stops the timer; no tick runs after Stop returns.
  virtual void Stop() = 0;
  // Ends a park, or a sleep through quiet ticks: ticking resumes within one
  // period.
  virtual void Wake() noexcept {}

  // An operation is about to change the engine: the quiet ticks that have
  // fallen due are accounted first.
  virtual void BeforeOperation() noexcept {}
  // The operation has changed the engine; busy is false when the sequencer
  // is idle now. Returns true when Wake must follow.
  virtual bool AfterOperation(bool busy) noexcept { return busy; }
};
