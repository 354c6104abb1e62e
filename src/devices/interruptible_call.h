// A blocking system call that another thread can end early and that ends by
// itself after a timeout: for TIOCMIWAIT, which waits for a modem line to
// change and has neither a timeout nor a file descriptor to poll.
//
// A signal of our own (InterruptSignal(): a real-time signal whose handler
// does nothing, installed without SA_RESTART) makes the call return EINTR. A
// POSIX timer made for each call sends it to the calling thread when the
// timeout passes; Wake sends it with pthread_kill, again every millisecond
// until the thread has left the call, since one that lands just before the
// call is entered is lost. Closing the device's descriptor would not do:
// the kernel keeps the file open for a call in progress.
//
// Threads: Run and Guard on one thread at a time (the waiting one), never
// under the engine lock; Wake and Cancel from any other thread.
#pragma once

#include <pthread.h>

#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <utility>

// The signal that ends a call; its handler does nothing.
int InterruptSignal();

class InterruptibleCall {
 public:
  enum class End { Returned, Woken, TimedOut };
  struct Outcome {
    End How;
    int Result;  // the call's result (a negative errno value on failure) when Returned
  };

  InterruptibleCall() = default;
  ~InterruptibleCall() { Cancel(); }
  InterruptibleCall(const InterruptibleCall&) = delete;
  InterruptibleCall& operator=(const InterruptibleCall&) = delete;

  // Runs call() (a result, or a negative errno value), unless a wake is
  // pending or Cancel came first (Woken, without calling it); timeoutMs <= 0
  // waits without a timeout. A call that returns -EINTR ended for Wake
  // (Woken) or for the timeout, or another signal (TimedOut: look again).
  template <class Call>
  Outcome Run(Call&& call, int timeoutMs) {
    if (!Enter(true)) return {End::Woken, 0};
    Alarm alarm;
    const int armed = alarm.Arm(timeoutMs);
    const int result = armed < 0 ? armed : std::forward<Call>(call)();
    alarm.Disarm();
    const bool woken = Leave(true);
    if (result != -EINTR) return {End::Returned, result};
    return {woken ? End::Woken : End::TimedOut, result};
  }

  // Runs a short call on the same device that Cancel must wait for but need
  // not interrupt; false, without calling it, once cancelled.
  template <class Use>
  bool Guard(Use&& use) {
    if (!Enter(false)) return false;
    std::forward<Use>(use)();
    Leave(false);
    return true;
  }

  // Ends the Run in progress, or else the next one, at once.
  void Wake() noexcept;
  // Ends the Run in progress, makes every later Run and Guard return at
  // once, and returns when no call is in progress any more: after it the
  // device may be closed.
  void Cancel() noexcept;

 private:
  // A one-shot timer that signals the calling thread.
  class Alarm {
   public:
    // 0, or a negative errno value when no timer can be had.
    int Arm(int timeoutMs) noexcept;
    void Disarm() noexcept;

   private:
    void* timer_ = nullptr;  // a timer_t
  };

  bool Enter(bool interruptible) noexcept;
  // Whether a wake (or Cancel) came while inside.
  bool Leave(bool interruptible) noexcept;
  void Interrupt(std::unique_lock<std::mutex>& lock) noexcept;

  std::mutex mutex_;
  std::condition_variable left_;
  bool inside_ = false;
  std::uint64_t entries_ = 0;  // tells one call from the next
  bool interruptible_ = false;
  bool wakePending_ = false;
  bool cancelled_ = false;
  pthread_t thread_{};
};
