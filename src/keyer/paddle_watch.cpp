/*
 * Elements go into a ring under the engine lock and raise a flag; the wake-up follows separately,
 * and each reader catches up from its own running count.
 */
#include "keyer/paddle_watch.h"

#include <array>
#include <atomic>
#include <mutex>

#include "keyer/engine.h"

namespace {

// Guarded by the engine lock.
std::array<ElementCode, PaddleWatchSize> ring{};
std::uint64_t noted = 0;

std::atomic<bool> wakeDue{false};
std::mutex watcherMutex;  // guards the watcher; never held with the engine lock
void (*watcher)(void*) = nullptr;
void* watcherContext = nullptr;

}  // namespace

void NotePaddleElement(ElementCode e) {
  if (e != ElemDit && e != ElemDah && e != ElemStraightKey) return;
  ring[noted % PaddleWatchSize] = e;
  ++noted;
  wakeDue.store(true, std::memory_order_release);
}

std::size_t TakePaddleElements(std::uint64_t* seen, ElementCode* out, std::size_t max) {
  EngineLock lock;
  // With 100 noted and *seen at 10, reading resumes at 36, the oldest element not yet overwritten.
  if (noted - *seen > PaddleWatchSize) *seen = noted - PaddleWatchSize;
  std::size_t n = 0;
  for (; n < max && *seen < noted; ++n, ++*seen) out[n] = ring[*seen % PaddleWatchSize];
  return n;
}

std::uint64_t PaddleElementCount() {
  EngineLock lock;
  return noted;
}

void SetPaddleWatcher(void (*wake)(void*), void* context) {
  std::lock_guard hold(watcherMutex);
  watcher = wake;
  watcherContext = context;
}

void WakePaddleWatcher() {
  // Clearing the flag before the call means an element noted during it still causes another
  // wake-up.
  if (!wakeDue.exchange(false, std::memory_order_acq_rel)) return;
  // Held through the callback, which therefore must not call SetPaddleWatcher: the mutex is not
  // recursive.
  std::lock_guard hold(watcherMutex);
  if (watcher != nullptr) watcher(watcherContext);
}
