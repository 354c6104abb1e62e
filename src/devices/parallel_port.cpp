#include "devices/parallel_port.h"

#include <unistd.h>

#include <cstdint>

ParallelPort::~ParallelPort() {
  // The backend's destructor releases its lines and closes it.
  active_ = &fallback_;
  backend_.reset();
}

namespace {

// One failed access is tried once more at once: a single lost USB control
// transfer must not move keying off the device.
template <class Access>
int Twice(Access access) {
  const int err = access();
  return err == 0 ? 0 : access();
}

}  // namespace

std::uint8_t ParallelPort::In(std::uint16_t offset) {
  switch (offset) {
    case DataRegister:
      return data_;
    case ControlRegister:
      return control_;
    case StatusRegister: {
      std::uint8_t status = StatusAllOpen;
      if (const int err = Twice([&] { return active_->ReadStatus(status); }); err != 0) {
        Fail(err, "reading the status register of");
        fallback_.ReadStatus(status);
      }
      return status;
    }
    default:
      return 0xFF;
  }
}

void ParallelPort::Out(std::uint16_t offset, std::uint8_t value) {
  if (offset == DataRegister && value != data_) {
    data_ = value;
    if (const int err = Twice([&] { return active_->WriteData(value); }); err != 0)
      Fail(err, "writing the data register of");
  } else if (offset == ControlRegister && value != control_) {
    control_ = value;
    if (const int err = Twice([&] { return active_->WriteControl(value); }); err != 0)
      Fail(err, "writing the control register of");
  }
}

std::shared_ptr<InputWaiter> ParallelPort::Waiter(std::uint16_t offset) noexcept {
  return offset == StatusRegister ? active_->StatusWaiter() : nullptr;
}

void ParallelPort::Fail(int err, const char* operation) noexcept {
  // Best effort: an unplugged adapter refuses this too, a flaky one may not.
  active_->Release();
  failedOperation_.store(operation, std::memory_order_relaxed);
  failedErrno_.store(err, std::memory_order_release);
  active_ = &fallback_;
  Restore();
  // One system call beyond the line changes, on a failure only.
  const std::uint64_t one = 1;
  if (failureFd_ >= 0) {
    [[maybe_unused]] const ssize_t w = write(failureFd_, &one, sizeof one);
  }
}

void ParallelPort::Restore() noexcept {
  // Every backend starts with its lines released; bring it to the registers
  // the engine last wrote, so that its next write is seen as a change.
  int err = 0;
  if (data_ != 0 && (err = Twice([&] { return active_->WriteData(data_); })) != 0) {
    Fail(err, "writing the data register of");
  } else if (control_ != 0 && (err = Twice([&] { return active_->WriteControl(control_); })) != 0) {
    Fail(err, "writing the control register of");
  }
}

void ParallelPort::ReleaseLines() noexcept {
  active_->Release();
  data_ = 0;
  control_ = 0;
}

std::unique_ptr<PortBackend> ParallelPort::SetBackend(std::unique_ptr<PortBackend> backend) {
  active_->Release();
  std::unique_ptr<PortBackend> old = std::move(backend_);
  backend_ = std::move(backend);
  active_ = backend_ ? backend_.get() : &fallback_;
  failedErrno_.store(0, std::memory_order_release);
  failedOperation_.store("", std::memory_order_relaxed);
  Restore();
  return old;
}

ParallelPort::Failure ParallelPort::LastFailure() const {
  Failure f;
  f.Errno = failedErrno_.load(std::memory_order_acquire);
  if (f.Errno != 0) f.Operation = failedOperation_.load(std::memory_order_relaxed);
  return f;
}

std::unique_ptr<PortBackend> ParallelPort::TakeFailed() {
  if (active_ != &fallback_ || !backend_) return nullptr;
  if (failedErrno_.load(std::memory_order_acquire) == 0) return nullptr;
  return std::move(backend_);
}
