// A tick source driven by hand: each Step runs ticks on the caller's thread.
// Every timing test and the offline render tool use it.
#pragma once

#include <cstdint>

#include "core/tick_timer.h"

class ManualTimer : public TickTimer {
 public:
  using TickTimer::Start;
  bool Start(std::uint16_t periodMs, const Sequencer& sequencer) override;
  void Stop() override;

  // Runs n ticks (none when stopped). Now() counts each before it runs, so a
  // device that stamps its writes with Now() sees the number of the tick that
  // wrote them, starting at 1.
  void Step(std::uint64_t n = 1);
  // The ticks from the next one on that key nothing (the sequencer's quiet
  // ticks): 0 when the next tick may act, or when the timer was started
  // without the sequencer's quiet-tick functions. Takes the engine lock.
  std::uint64_t QuietTicks() const;
  // Takes up to max of those ticks in one step, as a timer sleeping through
  // them would: the clock moves on by as many and the sequencer does what
  // they would do. Returns how many it took. Takes the engine lock. For a
  // caller that runs every operation itself, on the clock's thread, so no
  // operation ever finds quiet ticks owed.
  std::uint64_t SkipQuiet(std::uint64_t max);
  std::uint64_t Now() const { return now_; }
  bool Running() const { return tick_ != nullptr; }
  bool Idle() const { return idle_ != nullptr && idle_(); }
  std::uint16_t PeriodMs() const { return periodMs_; }

 private:
  TickFn tick_ = nullptr;
  IdleFn idle_ = nullptr;
  QuietFn quiet_ = nullptr;
  SkipFn skip_ = nullptr;
  EngineMutex* lock_ = nullptr;
  std::uint16_t periodMs_ = 0;
  std::uint64_t now_ = 0;
};
