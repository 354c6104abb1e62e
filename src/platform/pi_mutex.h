// The engine lock on Linux: a recursive pthread mutex with priority
// inheritance. The timer thread may run at SCHED_FIFO while the UI or paddle
// thread holds the lock; inheritance lifts the holder to the waiter's
// priority so a busy normal-priority thread cannot hold the tick up.
//
// Threads: any; recursive on the owning thread.
#pragma once

#include <pthread.h>

#include "core/engine_mutex.h"

class PiMutex final : public EngineMutex {
 public:
  PiMutex();
  ~PiMutex() override;
  PiMutex(const PiMutex&) = delete;
  PiMutex& operator=(const PiMutex&) = delete;

  void lock() noexcept override;
  void unlock() noexcept override;

  // False when the system refused the inheritance protocol and the mutex is
  // a plain recursive one.
  bool PriorityInheritance() const { return priorityInheritance_; }

 private:
  pthread_mutex_t mutex_;
  bool priorityInheritance_ = false;
};
