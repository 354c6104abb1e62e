// Polls a condition that another thread makes true. The timeout only keeps a
// broken build from hanging; it is never the thing under test.
#pragma once

#include <chrono>
#include <thread>

template <typename Condition>
bool WaitFor(Condition condition, std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  return true;
}

// Gives a faulty thread the chance to do what it must not (tick after Stop,
// tick while parked). Correct code passes however long this takes.
inline void LetOtherThreadsRun() {
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
}
