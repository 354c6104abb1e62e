// The engine lock's interface: one recursive mutex that every atomic unit of
// the engine holds for microseconds, so an operation may call another. The
// platform supplies a priority-inheritance mutex (PiMutex); the engine falls
// back to a plain recursive one.
#pragma once

class EngineMutex {
 public:
  virtual ~EngineMutex() = default;
  virtual void lock() noexcept = 0;
  virtual void unlock() noexcept = 0;
};
