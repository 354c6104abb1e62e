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
  std::uint64_t Now() const { return now_; }
  bool Running() const { return tick_ != nullptr; }
  bool Idle() const { return idle_ != nullptr && idle_(); }
  std::uint16_t PeriodMs() const { return periodMs_; }

 private:
  TickFn tick_ = nullptr;
  IdleFn idle_ = nullptr;
  std::uint16_t periodMs_ = 0;
  std::uint64_t now_ = 0;
};
