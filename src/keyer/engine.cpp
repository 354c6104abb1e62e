/*
 * Holds the one engine state, its platform binding and the scoped lock for operations on it. An
 * outermost operation brings the timer up to date on entry; on exit it decides under the lock
 * whether to wake the timer and call the busy hook, and does both after unlocking.
 */
#include "keyer/engine.h"

#include <memory>
#include <mutex>

#include "core/tick_timer.h"
#include "keyer/keyer_state.h"
#include "keyer/sequencer.h"

KeyerState Keyer;

namespace {

// Recursive because operations nest: SetWeight holds the lock while it calls SetWPM, which takes
// it again.
class DefaultMutex final : public EngineMutex {
 public:
  void lock() noexcept override { mutex_.lock(); }
  void unlock() noexcept override { mutex_.unlock(); }

 private:
  std::recursive_mutex mutex_;
};

DefaultMutex defaultMutex;
KeyerPlatform platform{nullptr, nullptr, &defaultMutex};
std::atomic<KeyerBusyHook> busyHook{nullptr};

}  // namespace

void SetKeyerPlatform(const KeyerPlatform& p) {
  platform = p;
  // EngineLock uses Lock without a null test.
  if (platform.Lock == nullptr) platform.Lock = &defaultMutex;
}

const KeyerPlatform& GetKeyerPlatform() {
  return platform;
}

void SetKeyerIo(IoSpace* io) {
  EngineLock lock;
  platform.Io = io;
  Keyer.RestTickDone = false;  // the next rest tick releases the new devices' lines
}

void SetKeyerBusyHook(KeyerBusyHook hook) {
  busyHook.store(hook);
}

void ResetKeyerState() {
  // Rebuilds the state in place, LockDepth included, so no EngineLock may be held across it.
  std::destroy_at(&Keyer);
  std::construct_at(&Keyer);
}

void ResetEngine() {
  ResetKeyerState();
}

EngineLock::EngineLock() noexcept : wakes_(true) {
  platform.Lock->lock();
  if (++Keyer.LockDepth == 1 && platform.Timer != nullptr) platform.Timer->BeforeOperation();
}

EngineLock::EngineLock(ForTick) noexcept : wakes_(false) {
  platform.Lock->lock();
  // Counting this hold keeps an operation nested in a tick from being outermost, so it does not
  // wake the timer.
  ++Keyer.LockDepth;
}

EngineLock::~EngineLock() {
  const bool outermost = --Keyer.LockDepth == 0;
  TickTimer* timer = platform.Timer;
  const KeyerBusyHook hook = busyHook.load(std::memory_order_relaxed);
  const bool operation = wakes_ && outermost;
  const bool busy = operation && (timer != nullptr || hook != nullptr) && !SequencerIdleLocked();
  const bool wake = operation && timer != nullptr && timer->AfterOperation(busy);
  platform.Lock->unlock();
  if (wake) timer->Wake();
  if (busy && hook != nullptr) hook();
}
