// A TimerClock the test moves by hand, so PeriodicTimer's own loop runs
// deterministically: the timer's thread blocks in SleepUntil and Wait until
// the test moves the time to the deadline it waits for, or a Notify (Wake,
// Stop) ends the wait. A spin is a wait like the others here. The test asks where the thread waits
// with Blocked.
//
// Threads: the timer's thread sleeps and waits; the test's thread calls
// Blocked and Set; NowNs and Notify from either.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "platform/periodic_timer.h"

class HandClock final : public TimerClock {
 public:
  // Blocked's answer when the thread did not block within a few seconds.
  static constexpr std::int64_t NeverBlocked = -1;

  explicit HandClock(std::int64_t startNs) : now_(startNs) {}

  std::int64_t NowNs() noexcept override { return now_.load(); }
  void SleepUntil(std::int64_t deadlineNs) noexcept override { Block(nullptr, 0, deadlineNs); }
  void SpinUntil(std::int64_t deadlineNs) noexcept override { Block(nullptr, 0, deadlineNs); }
  void Wait(std::atomic<std::uint32_t>& word, std::uint32_t expected,
            std::int64_t deadlineNs) noexcept override {
    Block(&word, expected, deadlineNs);
  }
  void Notify(std::atomic<std::uint32_t>&, int) noexcept override {
    std::lock_guard<std::mutex> hold(mutex_);
    ++notifies_;
    blocked_ = false;
    changed_.notify_all();
  }

  // Waits until the timer's thread blocks again and returns the deadline it
  // waits for: NoDeadline when it parks.
  std::int64_t Blocked() {
    std::unique_lock<std::mutex> hold(mutex_);
    if (!changed_.wait_for(hold, std::chrono::seconds(10), [&] { return blocked_; })) {
      ADD_FAILURE() << "the timer's thread never blocked";
      return NeverBlocked;
    }
    return deadline_;
  }
  // Moves the time on to t; a wait whose deadline has come ends.
  void Set(std::int64_t t) {
    std::lock_guard<std::mutex> hold(mutex_);
    now_.store(t);
    if (blocked_ && deadline_ <= t) blocked_ = false;
    changed_.notify_all();
  }

 private:
  void Block(const std::atomic<std::uint32_t>* word, std::uint32_t expected,
             std::int64_t deadlineNs) {
    std::unique_lock<std::mutex> hold(mutex_);
    const std::uint64_t seen = notifies_;
    const auto over = [&] {
      return now_.load() >= deadlineNs || notifies_ != seen ||
             (word != nullptr && word->load() != expected);
    };
    if (over()) return;
    blocked_ = true;
    deadline_ = deadlineNs;
    changed_.notify_all();
    changed_.wait(hold, over);
    blocked_ = false;
  }

  std::atomic<std::int64_t> now_;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool blocked_ = false;
  std::int64_t deadline_ = 0;
  std::uint64_t notifies_ = 0;
};
