#include "devices/modem_line_waiter.h"

#include <sys/ioctl.h>

#include <cerrno>
#include <cstdint>

namespace {

// The kernel's "no such ioctl" before it is turned into ENOTTY; some drivers
// let it through.
constexpr int NoIoctlCommand = 515;

bool NotSupported(int err) {
  return err == EINVAL || err == ENOTTY || err == NoIoctlCommand;
}

}  // namespace

bool ModemLineWaiter::Counts(serial_icounter_struct& counts) noexcept {
  return sys_.Ioctl(fd_, TIOCGICOUNT, &counts) == 0;
}

bool ModemLineWaiter::Mark() noexcept {
  if (unavailable_.load(std::memory_order_acquire)) return false;
  return call_.Guard([this] { marked_ = Counts(mark_); });
}

InputWaiter::Result ModemLineWaiter::Wait(int timeoutMs) noexcept {
  if (unavailable_.load(std::memory_order_acquire)) return Result::Unavailable;
  const InterruptibleCall::Outcome outcome = call_.Run(
      [this] {
        serial_icounter_struct now{};
        const auto changed = [&] {
          return ((lines_ & TIOCM_CTS) && now.cts != mark_.cts) ||
                 ((lines_ & TIOCM_DSR) && now.dsr != mark_.dsr) ||
                 ((lines_ & TIOCM_CD) && now.dcd != mark_.dcd) ||
                 ((lines_ & TIOCM_RNG) && now.rng != mark_.rng);
        };
        if (marked_ && Counts(now) && changed()) return 0;
        // TIOCMIWAIT takes the mask by value.
        return sys_.Ioctl(fd_, TIOCMIWAIT,
                          reinterpret_cast<void*>(static_cast<std::uintptr_t>(lines_)));
      },
      timeoutMs);
  marked_ = false;
  switch (outcome.How) {
    case InterruptibleCall::End::Woken:
      return Result::Woken;
    case InterruptibleCall::End::TimedOut:
      return Result::TimedOut;
    case InterruptibleCall::End::Returned:
      break;
  }
  if (outcome.Result >= 0) return Result::Changed;
  // A driver without the call is polled from now on. Any other error (EIO:
  // unplugged) only makes this round a poll: a poll that fails moves keying
  // off the device, and a device that recovers can wait again.
  if (NotSupported(-outcome.Result)) unavailable_.store(true, std::memory_order_release);
  return Result::Unavailable;
}

void ModemLineWaiter::Wake() noexcept {
  call_.Wake();
}

void ModemLineWaiter::Close() noexcept {
  unavailable_.store(true, std::memory_order_release);
  call_.Cancel();
}
