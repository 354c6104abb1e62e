#include "platform/periodic_timer.h"

#include <linux/futex.h>
#include <pthread.h>
#include <sched.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <system_error>

namespace {

constexpr std::int64_t NsPerMs = 1'000'000;
constexpr std::int64_t NsPerSecond = 1'000'000'000;

std::int64_t NowNs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec * NsPerSecond + ts.tv_nsec;
}

void SleepUntil(std::int64_t deadlineNs) {
  const timespec ts{static_cast<time_t>(deadlineNs / NsPerSecond),
                    static_cast<long>(deadlineNs % NsPerSecond)};
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) == EINTR) {
  }
}

// The futex word is the atomic's own storage: std::atomic<std::uint32_t> is
// lock-free and has the size and alignment of its value.
std::uint32_t* FutexAddress(std::atomic<std::uint32_t>& word) {
  static_assert(sizeof(std::atomic<std::uint32_t>) == sizeof(std::uint32_t));
  static_assert(std::atomic<std::uint32_t>::is_always_lock_free);
  return reinterpret_cast<std::uint32_t*>(&word);
}

void FutexWait(std::atomic<std::uint32_t>& word, std::uint32_t expected) {
  syscall(SYS_futex, FutexAddress(word), FUTEX_WAIT_PRIVATE, expected, nullptr, nullptr, 0);
}

void FutexWake(std::atomic<std::uint32_t>& word, int count) {
  syscall(SYS_futex, FutexAddress(word), FUTEX_WAKE_PRIVATE, count, nullptr, nullptr, 0);
}

}  // namespace

PeriodicTimer::~PeriodicTimer() {
  Stop();
}

bool PeriodicTimer::Start(std::uint16_t periodMs, TickFn tick, IdleFn idle) {
  if (thread_.joinable() || periodMs == 0 || tick == nullptr) return false;
  periodNs_ = periodMs * NsPerMs;
  tick_ = tick;
  idle_ = idle;
  stopping_.store(false);
  parkWord_.store(0);
  ticks_.store(0);
  late_.store(0);
  missed_.store(0);
  dropped_.store(0);
  parks_.store(0);
  try {
    thread_ = std::thread(&PeriodicTimer::Run, this);
  } catch (const std::system_error&) {
    return false;
  }
  pthread_setname_np(thread_.native_handle(), "tavok-tick");
  bool realTime = false;
  if (priority_ > 0) {
    sched_param param{};
    param.sched_priority = priority_;
    // Refused without CAP_SYS_NICE or an RLIMIT_RTPRIO grant: the thread then
    // ticks at normal priority, which is all a normal user can have.
    realTime = pthread_setschedparam(thread_.native_handle(), SCHED_FIFO, &param) == 0;
  }
  realTime_.store(realTime, std::memory_order_relaxed);
  return true;
}

void PeriodicTimer::Stop() {
  if (!thread_.joinable()) return;
  stopping_.store(true);
  parkWord_.fetch_add(2);
  FutexWake(parkWord_, INT_MAX);
  thread_.join();
  realTime_.store(false, std::memory_order_relaxed);
}

void PeriodicTimer::Wake() noexcept {
  if ((parkWord_.load() & 1u) == 0) return;
  parkWord_.fetch_add(2);
  FutexWake(parkWord_, 1);
}

PeriodicTimer::Counters PeriodicTimer::Read() const {
  Counters c;
  c.Ticks = ticks_.load(std::memory_order_relaxed);
  c.LateTicks = late_.load(std::memory_order_relaxed);
  c.MissedTicks = missed_.load(std::memory_order_relaxed);
  c.DroppedTicks = dropped_.load(std::memory_order_relaxed);
  c.Parks = parks_.load(std::memory_order_relaxed);
  return c;
}

void PeriodicTimer::Run() {
  // The kernel's default slack (50 us) would let every sleep end late.
  prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
  std::int64_t deadline = NowNs() + periodNs_;
  while (!stopping_.load(std::memory_order_relaxed)) {
    SleepUntil(deadline);
    std::int64_t now = NowNs();
    while (deadline <= now && !stopping_.load(std::memory_order_relaxed)) {
      if (now - deadline >= MaxCatchUpMs * NsPerMs) {
        const std::int64_t skipped = (now - deadline) / periodNs_;
        dropped_.fetch_add(static_cast<std::uint64_t>(skipped), std::memory_order_relaxed);
        deadline += skipped * periodNs_;
      }
      RunTick(deadline, now);
      deadline += periodNs_;
      if (idle_ != nullptr && idle_() && ParkWhileIdle()) {
        deadline = NowNs() + periodNs_;
        break;
      }
      now = NowNs();
    }
  }
}

void PeriodicTimer::RunTick(std::int64_t deadline, std::int64_t now) {
  const std::int64_t lateness = now - deadline;
  if (lateness * 10 > periodNs_) late_.fetch_add(1, std::memory_order_relaxed);
  if (lateness >= periodNs_) missed_.fetch_add(1, std::memory_order_relaxed);
  tickDeadlineNs_ = deadline;
  tick_();
  ticks_.fetch_add(1, std::memory_order_relaxed);
}

// Announces the park, then asks the idle callback once more: a caller that
// changed the engine's state before that second answer is seen by it, and one
// that changed it after finds the park bit set and ends the wait. Returns
// true when the thread parked.
bool PeriodicTimer::ParkWhileIdle() {
  const std::uint32_t parked = parkWord_.fetch_or(1u) | 1u;
  const bool park = idle_() && !stopping_.load();
  if (park) {
    parks_.fetch_add(1, std::memory_order_relaxed);
    while (parkWord_.load() == parked && !stopping_.load()) FutexWait(parkWord_, parked);
  }
  parkWord_.fetch_and(~1u);
  return park;
}
