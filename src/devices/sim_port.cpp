/*
 * Stands in for hardware with three output flags and an atomic byte for the paddle contacts. A
 * register write first passes CountWrite, which may inject an error, and then Set, which records
 * only real changes. SetPaddle swaps the status byte and signals the waiter; a thread that calls
 * Mark, reads the status and then calls Wait misses no change made in between. Release does not
 * pass the failure counter, so the lines drop even on a port told to fail.
 */
#include "devices/sim_port.h"

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "devices/device_error.h"

const BackendInfo SimulatedBackend::Description{
    "sim", "Simulated port or speaker",
    "no hardware: keeps and records the lines or the tone; sim:PATH also logs each change to "
    "PATH"};

// Wakes a paddle thread waiting for the simulated contacts when SetPaddle
// changes them.
class SimPaddleWaiter final : public InputWaiter {
 public:
  // Remembers the change count, so that a change arriving before Wait starts still ends that wait
  // at once. Returns false once closed.
  bool Mark() noexcept override {
    std::lock_guard lock(mutex_);
    marked_ = changes_;
    return !closed_;
  }
  // A change wins over a wake: with changes_ 5, marked_ 4 and woken_ set the result is Changed,
  // and the wake is used up with it. marked_ is not advanced here, so without a new Mark the next
  // Wait reports the same change again. closed_ is never cleared, so later waits do not block.
  Result Wait(int timeoutMs) noexcept override {
    std::unique_lock lock(mutex_);
    const bool ended = cv_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                    [&] { return changes_ != marked_ || woken_ || closed_; });
    const bool woken = woken_ || closed_;
    woken_ = false;
    if (!ended) return Result::TimedOut;
    return changes_ != marked_ ? Result::Changed : woken ? Result::Woken : Result::TimedOut;
  }
  // The flag stays set until a Wait takes it, so a wake sent while nobody waits is not lost.
  void Wake() noexcept override {
    std::lock_guard lock(mutex_);
    woken_ = true;
    cv_.notify_all();
  }
  void Changed() noexcept {
    std::lock_guard lock(mutex_);
    ++changes_;
    cv_.notify_all();
  }
  void Close() noexcept {
    std::lock_guard lock(mutex_);
    closed_ = true;
    cv_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  std::uint64_t changes_ = 0;
  std::uint64_t marked_ = 0;
  bool woken_ = false;
  bool closed_ = false;
};

SimulatedBackend::SimulatedBackend() : waiter_(std::make_shared<SimPaddleWaiter>()) {}

SimulatedBackend::~SimulatedBackend() {
  Release();
  // A paddle thread may hold the waiter longer than the backend lives; closing it ends a wait in
  // progress.
  waiter_->Close();
}

std::shared_ptr<InputWaiter> SimulatedBackend::StatusWaiter() noexcept {
  return waiter_;
}

PortOpenResult SimulatedBackend::Open(const SimOptions& options) {
  PortOpenResult result;
  if (options.RefuseOpen) {
    result.Errno = options.FailErrno;
    result.Error =
        DeviceErrorText("", "cannot open the simulated port (told to fail)", "", options.FailErrno);
    return result;
  }
  auto sim = std::make_unique<SimulatedBackend>();
  if (!options.LogPath.empty()) {
    if (const int err = sim->record_.OpenLog(options.LogPath); err != 0) {
      result.Errno = err;
      result.Error = DeviceErrorText("sim", "cannot open the log", options.LogPath, err);
      return result;
    }
    sim->logPath_ = options.LogPath;
  }
  sim->failWrite_ = options.FailWrite;
  sim->failWrites_ = options.FailWrites;
  sim->failErrno_ = options.FailErrno;
  result.Device = std::move(sim);
  return result;
}

// Refused writes count too. With failWrite_ 3 and failWrites_ 2, writes 3 and 4 fail (differences
// 0 and 1) and write 5 succeeds. The subtraction cannot wrap, because smaller counts have already
// returned.
int SimulatedBackend::CountWrite() noexcept {
  ++writes_;
  if (failWrite_ == 0 || writes_ < failWrite_) return 0;
  return failWrites_ == 0 || writes_ - failWrite_ < failWrites_ ? failErrno_ : 0;
}

void SimulatedBackend::Set(bool& line, bool on, const char* name) noexcept {
  if (line == on) return;
  line = on;
  record_.Append(name, on ? 1 : 0);
}

int SimulatedBackend::WriteData(std::uint8_t value) noexcept {
  if (const int err = CountWrite()) return err;
  Set(lines_.Ptt, (value & 0x08) != 0, "ptt");
  return 0;
}

int SimulatedBackend::WriteControl(std::uint8_t value) noexcept {
  // One register write counts once, though it may change two lines; when refused it changes
  // neither.
  if (const int err = CountWrite()) return err;
  Set(lines_.Key, (value & 0x01) != 0, "key");
  Set(lines_.Aux, (value & 0x80) != 0, "aux");
  return 0;
}

int SimulatedBackend::ReadStatus(std::uint8_t& value) noexcept {
  value = status_.load(std::memory_order_relaxed);
  return 0;
}

void SimulatedBackend::Release() noexcept {
  Set(lines_.Key, false, "key");
  Set(lines_.Aux, false, "aux");
  Set(lines_.Ptt, false, "ptt");
}

void SimulatedBackend::SetPaddle(bool ditClosed, bool dahClosed) noexcept {
  std::uint8_t status = StatusAllOpen;
  if (ditClosed) status &= static_cast<std::uint8_t>(~StatusDitBit);
  if (dahClosed) status &= static_cast<std::uint8_t>(~StatusDahBit);
  // Setting the same contacts again wakes nobody. The new byte is stored before Changed takes the
  // mutex, so a thread woken by the change reads the new status despite the relaxed order.
  if (status_.exchange(status, std::memory_order_relaxed) != status) waiter_->Changed();
}
