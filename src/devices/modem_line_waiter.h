// Waits for a serial port's modem input lines (the paddle's CTS and DSR) to
// change, with TIOCMIWAIT, so the paddle thread sleeps while the keyer is at
// rest instead of reading the lines every 2 ms.
//
// Not every driver has TIOCMIWAIT (cp210x, ptys): the first wait finds out
// (EINVAL, ENOTTY) and from then on Mark says no, so the port is polled as
// before. Any other error makes only that round a poll. A change between
// Mark and the kernel's start of the wait would be missed by TIOCMIWAIT
// alone; where the driver counts changes (TIOCGICOUNT), Wait compares the
// counts first and returns at once.
//
// Threads: as InputWaiter; Close on the UI thread, before the descriptor is
// closed.
#pragma once

#include <linux/serial.h>

#include <atomic>

#include "core/input_waiter.h"
#include "devices/interruptible_call.h"
#include "devices/sys_calls.h"

class ModemLineWaiter final : public InputWaiter {
 public:
  // lines: the TIOCM_* input bits whose changes count.
  ModemLineWaiter(SysCalls& sys, int fd, int lines) : sys_(sys), fd_(fd), lines_(lines) {}

  bool Mark() noexcept override;
  Result Wait(int timeoutMs) noexcept override;
  void Wake() noexcept override;

  // Ends a wait in progress and refuses every later one; returns when the
  // descriptor is no longer in use here.
  void Close() noexcept;
  // False once a wait has found that the driver cannot wait.
  bool Supported() const noexcept { return !unavailable_.load(std::memory_order_acquire); }

 private:
  bool Counts(serial_icounter_struct& counts) noexcept;

  SysCalls& sys_;
  const int fd_;
  const int lines_;
  InterruptibleCall call_;
  std::atomic<bool> unavailable_{false};
  // The waiting thread's own.
  bool marked_ = false;
  serial_icounter_struct mark_{};
};
