// A parallel port on the I/O space: data (base), status (base + 1) and
// control (base + 2) registers in front of a backend. It keeps the data and
// control bytes the engine wrote and calls the backend only when one
// changes, so a write that changes nothing makes no system call.
//
// An access that fails is tried once more at once. When that fails too (an
// unplugged adapter, a failing simulated port), the port releases what lines
// it still can, keeps the error, and keys its own simulated backend from then
// on; the registers keep their values, and the paddle reads open. The failed
// backend stays owned here until TakeFailed hands it to the UI thread to be
// closed outside the engine lock. A failure is announced on the failure
// event descriptor, when one is set (the owner's cue to collect it).
//
// Threads: In, Out, Waiter, SetBackend and TakeFailed under the engine lock;
// LastFailure from any thread; ReleaseLines async-signal-safe; SetFailureFd
// before the engine writes.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "core/io_space.h"
#include "devices/port_backend.h"
#include "devices/sim_port.h"

class ParallelPort final : public IoDevice {
 public:
  static constexpr std::uint16_t DataRegister = 0;
  static constexpr std::uint16_t StatusRegister = 1;
  static constexpr std::uint16_t ControlRegister = 2;

  ParallelPort() = default;
  ~ParallelPort() override;

  std::uint8_t In(std::uint16_t offset) override;
  void Out(std::uint16_t offset, std::uint8_t value) override;
  void ReleaseLines() noexcept override;
  // The status register's: the active backend's.
  std::shared_ptr<InputWaiter> Waiter(std::uint16_t offset) noexcept override;

  // Hands the lines to backend (nullptr: the built-in simulated port): the
  // old backend's lines are released, the new one is brought to the current
  // register values, and a kept failure is cleared. Returns the old backend
  // for the caller to destroy (close) outside the lock.
  std::unique_ptr<PortBackend> SetBackend(std::unique_ptr<PortBackend> backend);

  struct Failure {
    int Errno = 0;  // 0: no failure
    const char* Operation = "";
  };
  Failure LastFailure() const;
  // The backend that failed, once; nullptr otherwise.
  std::unique_ptr<PortBackend> TakeFailed();
  // An eventfd counted up by one at each failure; -1: none.
  void SetFailureFd(int fd) { failureFd_ = fd; }

  // The backend the lines go to now (the built-in simulated one after a
  // failure or when none was set).
  const PortBackend& Active() const { return *active_; }
  SimulatedBackend& Fallback() { return fallback_; }
  std::uint8_t Data() const { return data_; }
  std::uint8_t Control() const { return control_; }

 private:
  void Fail(int err, const char* operation) noexcept;
  void Restore() noexcept;

  SimulatedBackend fallback_;
  std::unique_ptr<PortBackend> backend_;
  PortBackend* active_ = &fallback_;
  std::uint8_t data_ = 0;
  std::uint8_t control_ = 0;
  std::atomic<const char*> failedOperation_{""};
  std::atomic<int> failedErrno_{0};
  int failureFd_ = -1;
};
