#include "platform/periodic_timer.h"

#include <linux/futex.h>
#include <pthread.h>
#include <sched.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

#include "core/engine_mutex.h"

namespace {

constexpr std::int64_t NsPerUs = 1'000;
constexpr std::int64_t NsPerMs = 1'000'000;
constexpr std::int64_t NsPerSecond = 1'000'000'000;
// The longest sleep through quiet ticks, in ticks; a loop wait may be longer.
constexpr std::uint64_t MaxSleepTicks = 1'000'000;

// Timers running now that were granted SCHED_FIFO: ApplyFrontEndPriority
// follows them.
std::atomic<int> realTimeTimers{0};

timespec ToTimespec(std::int64_t ns) {
  return {static_cast<time_t>(ns / NsPerSecond), static_cast<long>(ns % NsPerSecond)};
}

// The futex word is the atomic's own storage: std::atomic<std::uint32_t> is
// lock-free and has the size and alignment of its value.
std::uint32_t* FutexAddress(std::atomic<std::uint32_t>& word) {
  static_assert(sizeof(std::atomic<std::uint32_t>) == sizeof(std::uint32_t));
  static_assert(std::atomic<std::uint32_t>::is_always_lock_free);
  return reinterpret_cast<std::uint32_t*>(&word);
}

class SystemClock final : public TimerClock {
 public:
  std::int64_t NowNs() noexcept override {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * NsPerSecond + ts.tv_nsec;
  }
  void SleepUntil(std::int64_t deadlineNs) noexcept override {
    const timespec ts = ToTimespec(deadlineNs);
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) == EINTR) {
    }
  }
  void SpinUntil(std::int64_t deadlineNs) noexcept override {
    while (NowNs() < deadlineNs) {
#if defined(__x86_64__) || defined(__i386__)
      __builtin_ia32_pause();
#endif
    }
  }
  // FUTEX_WAIT_BITSET takes an absolute CLOCK_MONOTONIC deadline, on the
  // same grid as clock_nanosleep's.
  void Wait(std::atomic<std::uint32_t>& word, std::uint32_t expected,
            std::int64_t deadlineNs) noexcept override {
    const timespec ts = ToTimespec(deadlineNs);
    syscall(SYS_futex, FutexAddress(word), FUTEX_WAIT_BITSET_PRIVATE, expected,
            deadlineNs == NoDeadline ? nullptr : &ts, nullptr, FUTEX_BITSET_MATCH_ANY);
  }
  void Notify(std::atomic<std::uint32_t>& word, int count) noexcept override {
    syscall(SYS_futex, FutexAddress(word), FUTEX_WAKE_PRIVATE, count, nullptr, nullptr, 0);
  }
};

}  // namespace

TimerClock& SystemTimerClock() {
  static SystemClock clock;
  return clock;
}

PeriodicTimer::~PeriodicTimer() {
  Stop();
}

bool PeriodicTimer::Start(std::uint16_t periodMs, const Sequencer& sequencer) {
  if (thread_.joinable() || periodMs == 0 || sequencer.Tick == nullptr) return false;
  periodNs_ = periodMs * NsPerMs;
  sequencer_ = sequencer.QuietOrNone();
  stopping_.store(false);
  parkWord_.store(0);
  atRest_ = false;
  quiet_ = false;
  spinLeadNs_ = InitialSpinLeadUs * NsPerUs;
  ticks_.store(0);
  late_.store(0);
  missed_.store(0);
  dropped_.store(0);
  parks_.store(0);
  skipped_.store(0);
  quietSleeps_.store(0);
  earlyWakes_.store(0);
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
  if (realTime) realTimeTimers.fetch_add(1);
  realTime_.store(realTime, std::memory_order_relaxed);
  return true;
}

void PeriodicTimer::Stop() {
  if (!thread_.joinable()) return;
  stopping_.store(true);
  parkWord_.fetch_add(2);
  clock_.Notify(parkWord_, INT_MAX);
  thread_.join();
  if (realTime_.load(std::memory_order_relaxed)) realTimeTimers.fetch_sub(1);
  realTime_.store(false, std::memory_order_relaxed);
}

void PeriodicTimer::Wake() noexcept {
  if ((parkWord_.load() & 1u) == 0) return;
  parkWord_.fetch_add(2);
  clock_.Notify(parkWord_, 1);
}

void PeriodicTimer::BeforeOperation() noexcept {
  if (quiet_) AccountDueLocked(clock_.NowNs());
}

bool PeriodicTimer::AfterOperation(bool busy) noexcept {
  if (atRest_) {
    if (!busy || stopping_.load()) return busy;
    // The keyer leaves rest: its first tick runs here and now, on a grid
    // anchored at this moment, as the thread would run it on waking; the
    // thread takes the next tick on from there.
    atRest_ = false;
    const std::int64_t now = clock_.NowNs();
    RunTick(now, now);
    handedDeadlineNs_ = now + periodNs_;
    return true;
  }
  if (!quiet_) return busy;
  const std::uint64_t end = ticks_.load(std::memory_order_relaxed) + sequencer_.Quiet();
  const bool sooner = end < quietEnd_;
  quietEnd_ = end;
  return sooner;
}

PeriodicTimer::Counters PeriodicTimer::Read() const {
  Counters c;
  c.Ticks = ticks_.load(std::memory_order_relaxed);
  c.LateTicks = late_.load(std::memory_order_relaxed);
  c.MissedTicks = missed_.load(std::memory_order_relaxed);
  c.DroppedTicks = dropped_.load(std::memory_order_relaxed);
  c.Parks = parks_.load(std::memory_order_relaxed);
  c.SkippedTicks = skipped_.load(std::memory_order_relaxed);
  c.QuietSleeps = quietSleeps_.load(std::memory_order_relaxed);
  c.EarlyWakes = earlyWakes_.load(std::memory_order_relaxed);
  return c;
}

void PeriodicTimer::Run() {
  // The kernel's default slack (50 us) would let every sleep end late.
  prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
  std::int64_t deadline = clock_.NowNs() + periodNs_;
  bool spin = false;  // the last sleep ended short of the deadline on purpose
  while (!stopping_.load(std::memory_order_relaxed)) {
    const std::int64_t now = clock_.NowNs();
    if (now < deadline) {
      if (spin) {
        clock_.SpinUntil(deadline);
      } else {
        clock_.SleepUntil(deadline);
      }
      continue;
    }
    spin = false;
    if (now - deadline >= MaxCatchUpMs * NsPerMs) {
      const std::int64_t skipped = (now - deadline) / periodNs_;
      dropped_.fetch_add(static_cast<std::uint64_t>(skipped), std::memory_order_relaxed);
      deadline += skipped * periodNs_;
    }
    RunTick(deadline, now);
    deadline = AfterTick(deadline + periodNs_, spin);
  }
}

// Parks while the keyer rests and sleeps through quiet ticks; returns the
// deadline of the next tick to run (deadline, when neither applies).
std::int64_t PeriodicTimer::AfterTick(std::int64_t deadline, bool& spin) {
  while (sequencer_.Idle != nullptr && sequencer_.Idle()) {
    const Unpark how = ParkWhileIdle(deadline);
    if (how == Unpark::NotParked) break;
    // Woken: the grid starts at the wake, with a tick at once.
    if (how == Unpark::Woken) return clock_.NowNs();
    // An operation ran the tick; it may have left the keyer at rest again.
  }
  if (sequencer_.Quiet != nullptr) return SleepThroughQuiet(deadline, spin);
  return deadline;
}

void PeriodicTimer::RunTick(std::int64_t deadline, std::int64_t now) {
  const std::int64_t lateness = now - deadline;
  if (lateness * 10 > periodNs_) late_.fetch_add(1, std::memory_order_relaxed);
  if (lateness >= periodNs_) missed_.fetch_add(1, std::memory_order_relaxed);
  tickDeadlineNs_ = deadline;
  sequencer_.Tick();
  ticks_.fetch_add(1, std::memory_order_relaxed);
}

// Announces the park, then asks the idle callback once more: a caller that
// changed the engine's state before that second answer is seen by it, and one
// that changed it after finds the park bit set and ends the wait. With the
// engine lock, the park is announced under it, and an operation that makes
// the keyer busy runs the first tick itself (AfterOperation); deadline is
// then the next tick's.
PeriodicTimer::Unpark PeriodicTimer::ParkWhileIdle(std::int64_t& deadline) {
  EngineMutex* lock = sequencer_.Lock;
  if (lock != nullptr) lock->lock();
  const std::uint32_t parked = parkWord_.fetch_or(1u) | 1u;
  const bool park = sequencer_.Idle() && !stopping_.load();
  atRest_ = park && lock != nullptr;
  if (lock != nullptr) lock->unlock();
  if (park) {
    parks_.fetch_add(1, std::memory_order_relaxed);
    while (parkWord_.load() == parked && !stopping_.load()) {
      clock_.Wait(parkWord_, parked, TimerClock::NoDeadline);
    }
  }
  if (lock != nullptr) lock->lock();
  const bool tickRun = park && lock != nullptr && !atRest_;
  atRest_ = false;
  if (tickRun) deadline = handedDeadlineNs_;
  parkWord_.fetch_and(~1u);
  if (lock != nullptr) lock->unlock();
  if (!park) return Unpark::NotParked;
  return tickRun ? Unpark::TickRun : Unpark::Woken;
}

// Sleeps through the quiet ticks ahead of the tick due at deadline, if any,
// and returns the deadline of the next tick to run; spin is set when the
// sleep ended the spin lead short of it. Under the engine lock the plan is made,
// the park bit set and the word read; an operation after that either sees
// the plan (and accounts the ticks due) or finds the bit set and ends the
// wait. Each wake accounts what has fallen due and plans again; a sleep is
// at most MaxSleepTicks long, so no deadline overflows.
std::int64_t PeriodicTimer::SleepThroughQuiet(std::int64_t deadline, bool& spin) {
  EngineMutex& lock = *sequencer_.Lock;
  lock.lock();
  const std::uint32_t quiet = sequencer_.Quiet();
  if (quiet == 0 || stopping_.load()) {
    lock.unlock();
    return deadline;
  }
  quiet_ = true;
  quietEnd_ = ticks_.load(std::memory_order_relaxed) + quiet;
  nextDeadlineNs_ = deadline;
  quietSleeps_.fetch_add(1, std::memory_order_relaxed);
  std::uint32_t word = parkWord_.fetch_or(1u) | 1u;
  for (;;) {
    const std::uint64_t ticks = ticks_.load(std::memory_order_relaxed);
    const std::uint64_t ahead = std::min<std::uint64_t>(quietEnd_ - ticks, MaxSleepTicks);
    const std::int64_t wakeAt = nextDeadlineNs_ + static_cast<std::int64_t>(ahead) * periodNs_;
    const std::int64_t spinAt = wakeAt - spinLeadNs_;
    lock.unlock();
    clock_.Wait(parkWord_, word, spinAt);
    lock.lock();
    const std::int64_t now = clock_.NowNs();
    const bool woken = parkWord_.load() != word;
    if (now < spinAt && woken) earlyWakes_.fetch_add(1, std::memory_order_relaxed);
    spin = now >= spinAt;
    if (spin && !woken) FollowWakeLateness(now - spinAt);
    word = parkWord_.load();
    AccountDueLocked(now);
    if (stopping_.load()) break;
    if (ticks_.load(std::memory_order_relaxed) < quietEnd_) continue;
    // Every planned tick is accounted; the countdown may have been lengthened.
    const std::uint32_t more = sequencer_.Quiet();
    if (more == 0) break;
    quietEnd_ = ticks_.load(std::memory_order_relaxed) + more;
  }
  quiet_ = false;
  parkWord_.fetch_and(~1u);
  deadline = nextDeadlineNs_;
  lock.unlock();
  return deadline;
}

// Moves the lead towards this wake's lateness, up by 1/SpinLeadQuantile of a
// step when the wake came later than the lead, down by the rest of a step
// when it came earlier: it settles where one wake in SpinLeadQuantile comes
// before it, and one wake far out moves it no more than any other.
void PeriodicTimer::FollowWakeLateness(std::int64_t lateNs) {
  const std::int64_t up = LeadStepUs * NsPerUs / SpinLeadQuantile;
  const std::int64_t down = LeadStepUs * NsPerUs - up;
  spinLeadNs_ = std::clamp(lateNs > spinLeadNs_ ? spinLeadNs_ + up : spinLeadNs_ - down,
                           std::int64_t{0}, MaxSpinLeadUs * NsPerUs);
}

// Accounts the quiet ticks whose deadlines have passed by now, however long
// ago: they were slept through on purpose and change nothing, so none is
// dropped. Only a tick that acts can be late; the tick loop drops the
// deadlines of one overdue beyond MaxCatchUpMs. Engine lock held, while
// sleeping through.
void PeriodicTimer::AccountDueLocked(std::int64_t now) {
  if (now < nextDeadlineNs_) return;
  const std::uint64_t ticks = ticks_.load(std::memory_order_relaxed);
  const auto due = static_cast<std::uint64_t>((now - nextDeadlineNs_) / periodNs_) + 1;
  const std::uint64_t n = std::min(due, quietEnd_ - ticks);
  if (n == 0) return;
  sequencer_.Skip(static_cast<std::uint32_t>(n));
  ticks_.store(ticks + n, std::memory_order_relaxed);
  skipped_.fetch_add(n, std::memory_order_relaxed);
  nextDeadlineNs_ += static_cast<std::int64_t>(n) * periodNs_;
}

bool ApplyFrontEndPriority() {
  if (realTimeTimers.load() == 0) return false;
  sched_param param{};
  param.sched_priority = PeriodicTimer::FrontEndRealTimePriority;
  return pthread_setschedparam(pthread_self(), SCHED_FIFO, &param) == 0;
}
