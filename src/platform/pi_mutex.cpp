#include "platform/pi_mutex.h"

#include <cstdlib>

PiMutex::PiMutex() {
  pthread_mutexattr_t attr;
  pthread_mutexattr_init(&attr);
  pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
  priorityInheritance_ = pthread_mutexattr_setprotocol(&attr, PTHREAD_PRIO_INHERIT) == 0 &&
                         pthread_mutex_init(&mutex_, &attr) == 0;
  if (!priorityInheritance_) {
    pthread_mutexattr_setprotocol(&attr, PTHREAD_PRIO_NONE);
    pthread_mutex_init(&mutex_, &attr);
  }
  pthread_mutexattr_destroy(&attr);
}

PiMutex::~PiMutex() {
  pthread_mutex_destroy(&mutex_);
}

void PiMutex::lock() noexcept {
  // A recursive mutex fails only past its recursion limit or with a broken
  // kernel futex; running the critical section unlocked would corrupt the
  // engine, so that is fatal.
  if (pthread_mutex_lock(&mutex_) != 0) std::abort();
}

void PiMutex::unlock() noexcept {
  pthread_mutex_unlock(&mutex_);
}
