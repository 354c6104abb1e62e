#include "keyer/engine.h"

#include <memory>
#include <mutex>

#include "keyer/sequencer.h"
#include "core/tick_timer.h"

KeyerState Keyer;

namespace {

class DefaultMutex final : public EngineMutex {
 public:
  void lock() noexcept override { mutex_.lock(); }
  void unlock() noexcept override { mutex_.unlock(); }

 private:
  std::recursive_mutex mutex_;
};

DefaultMutex defaultMutex;
KeyerPlatform platform{nullptr, nullptr, &defaultMutex};

}  // namespace

void SetKeyerPlatform(const KeyerPlatform& p) {
  platform = p;
  if (platform.Lock == nullptr) platform.Lock = &defaultMutex;
}

const KeyerPlatform& GetKeyerPlatform() { return platform; }

void SetKeyerIo(IoSpace* io) {
  EngineLock lock;
  platform.Io = io;
  Keyer.RestTickDone = false;  // the next rest tick releases the new devices' lines
}

void ResetKeyerState() {
  std::destroy_at(&Keyer);
  std::construct_at(&Keyer);
}

EngineLock::EngineLock() noexcept : wakes_(true) {
  platform.Lock->lock();
  if (++Keyer.LockDepth == 1 && platform.Timer != nullptr) platform.Timer->BeforeOperation();
}

EngineLock::EngineLock(ForTick) noexcept : wakes_(false) {
  platform.Lock->lock();
  ++Keyer.LockDepth;
}

EngineLock::~EngineLock() {
  const bool outermost = --Keyer.LockDepth == 0;
  TickTimer* timer = platform.Timer;
  const bool wake =
      wakes_ && outermost && timer != nullptr && timer->AfterOperation(!SequencerIdleLocked());
  platform.Lock->unlock();
  if (wake) timer->Wake();
}
