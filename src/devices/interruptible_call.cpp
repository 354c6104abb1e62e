#include "devices/interruptible_call.h"

#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <chrono>

static_assert(sizeof(timer_t) == sizeof(void*), "a timer_t is kept as a pointer");

namespace {

void Ignore(int) {}

void InstallHandler() {
  static std::once_flag installed;
  std::call_once(installed, [] {
    struct sigaction action {};
    action.sa_handler = Ignore;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;  // no SA_RESTART: the call must return EINTR
    sigaction(InterruptSignal(), &action, nullptr);
  });
}

}  // namespace

int InterruptSignal() {
  // Clear of glibc's own, which SIGRTMIN already skips.
  return SIGRTMIN + 4;
}

int InterruptibleCall::Alarm::Arm(int timeoutMs) noexcept {
  if (timeoutMs <= 0) return 0;
  sigevent event{};
  event.sigev_notify = SIGEV_THREAD_ID;
  event.sigev_signo = InterruptSignal();
  event._sigev_un._tid = gettid();
  timer_t timer{};
  if (timer_create(CLOCK_MONOTONIC, &event, &timer) != 0) return -errno;
  timer_ = timer;
  itimerspec when{};
  when.it_value.tv_sec = timeoutMs / 1000;
  when.it_value.tv_nsec = static_cast<long>(timeoutMs % 1000) * 1'000'000L;
  if (timer_settime(timer, 0, &when, nullptr) != 0) {
    const int err = errno;
    Disarm();
    return -err;
  }
  return 0;
}

void InterruptibleCall::Alarm::Disarm() noexcept {
  if (timer_ == nullptr) return;
  // Deleting the timer also stops it; a signal it sent a moment before only
  // runs the empty handler.
  timer_delete(static_cast<timer_t>(timer_));
  timer_ = nullptr;
}

bool InterruptibleCall::Enter(bool interruptible) noexcept {
  if (interruptible) {
    InstallHandler();
    // A thread started from one that blocks the signal inherits that.
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, InterruptSignal());
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
  }
  std::lock_guard lock(mutex_);
  if (cancelled_) return false;
  if (interruptible && wakePending_) {
    wakePending_ = false;
    return false;
  }
  inside_ = true;
  ++entries_;
  interruptible_ = interruptible;
  thread_ = pthread_self();
  return true;
}

bool InterruptibleCall::Leave(bool interruptible) noexcept {
  std::lock_guard lock(mutex_);
  inside_ = false;
  const bool woken = wakePending_ || cancelled_;
  if (interruptible) wakePending_ = false;
  left_.notify_all();
  return woken;
}

void InterruptibleCall::Interrupt(std::unique_lock<std::mutex>& lock) noexcept {
  // Only the call in progress: one entered after it has a wake of its own
  // to consume, or none.
  const std::uint64_t entry = entries_;
  while (inside_ && entries_ == entry) {
    if (interruptible_) pthread_kill(thread_, InterruptSignal());
    left_.wait_for(lock, std::chrono::milliseconds(1));
  }
}

void InterruptibleCall::Wake() noexcept {
  std::unique_lock lock(mutex_);
  wakePending_ = true;
  if (interruptible_) Interrupt(lock);
}

void InterruptibleCall::Cancel() noexcept {
  std::unique_lock lock(mutex_);
  cancelled_ = true;
  wakePending_ = true;
  Interrupt(lock);
}
