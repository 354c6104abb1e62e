// The thin system-call seam under the hardware backends: open, ioctl and
// close for ppdev and serial ports, ioperm and byte port I/O for direct
// access, and stat for telling which device a path names. The real calls go
// to the kernel; tests and benchmarks substitute a fake, so the backends'
// byte-to-line mapping and their error paths run without hardware.
//
// Every call returns a non-negative result or a negative errno value and
// leaves errno alone. Ioctl, Inb, Outb and Close are async-signal-safe in the
// real implementation.
#pragma once

#include <cstdint>

class SysCalls {
 public:
  virtual ~SysCalls() = default;

  virtual int Open(const char* path, int flags) noexcept = 0;
  virtual int Ioctl(int fd, unsigned long request, void* arg) noexcept = 0;
  virtual int Close(int fd) noexcept = 0;
  // The major and minor number of the character device at path (symbolic
  // links followed); -ENODEV when path is something else.
  virtual int DeviceNumber(const char* path, unsigned& major, unsigned& minor) noexcept = 0;

  // Grants or revokes access to count I/O ports from first (x86 only).
  virtual int Ioperm(std::uint16_t first, std::uint16_t count, bool on) noexcept = 0;
  virtual std::uint8_t Inb(std::uint16_t port) noexcept = 0;
  virtual void Outb(std::uint8_t value, std::uint16_t port) noexcept = 0;
};

// The kernel's calls.
SysCalls& SystemCalls();
