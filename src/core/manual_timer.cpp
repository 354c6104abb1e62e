#include "core/manual_timer.h"

bool ManualTimer::Start(std::uint16_t periodMs, const Sequencer& sequencer) {
  periodMs_ = periodMs;
  tick_ = sequencer.Tick;
  idle_ = sequencer.Idle;
  return true;
}

void ManualTimer::Stop() {
  tick_ = nullptr;
  idle_ = nullptr;
}

void ManualTimer::Step(std::uint64_t n) {
  for (std::uint64_t i = 0; i < n && tick_ != nullptr; ++i) {
    ++now_;
    tick_();
  }
}
