/*
 * Runs a sequencer's ticks on demand against a counter used as the clock. Start copies the
 * sequencer's functions, Step calls the tick one by one, and SkipQuiet covers a quiet stretch in
 * one call.
 */
#include "core/manual_timer.h"

#include <algorithm>

#include "core/engine_mutex.h"

bool ManualTimer::Start(std::uint16_t periodMs, const Sequencer& sequencer) {
  periodMs_ = periodMs;
  tick_ = sequencer.Tick;
  idle_ = sequencer.Idle;
  const Sequencer s = sequencer.QuietOrNone();
  quiet_ = s.Quiet;
  skip_ = s.Skip;
  lock_ = s.Lock;
  return true;
}

// now_ is kept, so the count goes on across Stop and Start.
void ManualTimer::Stop() {
  tick_ = nullptr;
  idle_ = nullptr;
  quiet_ = nullptr;
  skip_ = nullptr;
  lock_ = nullptr;
}

void ManualTimer::Step(std::uint64_t n) {
  // tick_ is tested before each tick, so a tick that calls Stop ends the loop.
  for (std::uint64_t i = 0; i < n && tick_ != nullptr; ++i) {
    ++now_;
    tick_();
  }
}

std::uint64_t ManualTimer::QuietTicks() const {
  if (quiet_ == nullptr) return 0;
  lock_->lock();
  const std::uint64_t n = quiet_();
  lock_->unlock();
  return n;
}

std::uint64_t ManualTimer::SkipQuiet(std::uint64_t max) {
  if (quiet_ == nullptr || max == 0) return 0;
  lock_->lock();
  // Counted under the same lock hold as the skip, so the number still stands when skip_ uses it.
  const auto n = static_cast<std::uint32_t>(std::min<std::uint64_t>(quiet_(), max));
  if (n > 0) {
    now_ += n;  // a write the last of them makes is stamped with its number
    skip_(n);
  }
  lock_->unlock();
  return n;
}
