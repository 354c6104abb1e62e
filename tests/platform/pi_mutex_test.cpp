/*
 * Runs PiMutex against real threads: one test checks that a mutex locked twice stays held until
 * its second unlock, the other that contending threads lose no increments.
 */
#include "platform/pi_mutex.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "platform/wait_for.h"

namespace {

TEST(PiMutex, InheritsPriorityAndIsRecursive) {
  PiMutex mutex;
  EXPECT_TRUE(mutex.PriorityInheritance());

  mutex.lock();
  mutex.lock();
  std::atomic<bool> acquired{false};
  std::thread other([&] {
    mutex.lock();
    acquired = true;
    mutex.unlock();
  });
  mutex.unlock();
  // Without this pause the check below could pass merely because the other thread had not yet
  // reached its lock.
  LetOtherThreadsRun();
  EXPECT_FALSE(acquired) << "one unlock of two released the mutex";
  mutex.unlock();
  EXPECT_TRUE(WaitFor([&] { return acquired.load(); }));
  other.join();
}

TEST(PiMutex, SerialisesThreads) {
  PiMutex mutex;
  long counter = 0;  // plain on purpose: only the mutex protects it
  constexpr int Threads = 4;
  constexpr int Rounds = 10000;
  std::vector<std::thread> threads;
  for (int t = 0; t < Threads; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < Rounds; ++i) {
        mutex.lock();
        mutex.lock();
        ++counter;
        mutex.unlock();
        mutex.unlock();
      }
    });
  }
  for (std::thread& t : threads) t.join();
  // 4 threads of 10000 rounds make 40000; overlapping increments could leave the count lower.
  EXPECT_EQ(counter, long{Threads} * Rounds);
}

}  // namespace
