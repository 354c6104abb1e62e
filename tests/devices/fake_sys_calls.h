// A kernel stand-in for the hardware backends: one parallel port behind
// ppdev, one serial port's modem lines and the x86 port space. Every call is
// recorded; errors can be injected per path, per request, or for every
// ioctl after a number of good ones (an adapter pulled out mid-send), or
// for the next ioctl only.
#pragma once

#include <fcntl.h>
#include <linux/ppdev.h>
#include <sys/ioctl.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "devices/sys_calls.h"

class FakeSysCalls : public SysCalls {
 public:
  struct Call {
    std::string Op;             // "open", "ioctl", "close", "ioperm", "outb"
    unsigned long Request = 0;  // ioctl request; open flags; ioperm first port; outb port
    int Value = 0;              // the byte or bit mask written
    bool operator==(const Call&) const = default;
    friend void PrintTo(const Call& c, std::ostream* os) {
      *os << c.Op << "(" << std::hex << c.Request << ", " << c.Value << std::dec << ")";
    }
  };

  // Injected errors (errno values).
  std::map<std::string, int> OpenErrno;
  std::map<unsigned long, int> IoctlErrno;
  int IopermErrno = 0;

  // From now on, after `good` more successful ioctls, every ioctl fails
  // with err.
  void UnplugAfter(int good, int err = EIO) {
    goodIoctlsLeft_ = good;
    unplugErrno_ = err;
  }
  void Replug() { unplugErrno_ = 0; }
  // The next ioctl fails with err; the ones after it work (a flaky cable).
  void FailNextIoctl(int err = EIO) { failOnce_ = err; }

  // The hardware.
  int ModemLines = 0;  // TIOCM_* bits
  std::uint8_t PpData = 0xFF;
  std::uint8_t PpControl = 0xFF;
  std::uint8_t PpStatus = 0xFF;
  std::array<std::uint8_t, 0x10000> Ports{};

  std::vector<Call> Calls;
  int OpenFds = 0;

  std::size_t Count(const std::string& op) const {
    std::size_t n = 0;
    for (const Call& c : Calls) n += c.Op == op ? 1 : 0;
    return n;
  }

  int Open(const char* path, int flags) noexcept override {
    Calls.push_back({"open", static_cast<unsigned long>(flags), 0});
    if (const auto e = OpenErrno.find(path); e != OpenErrno.end()) return -e->second;
    ++OpenFds;
    ModemLines |= TIOCM_DTR | TIOCM_RTS;  // Linux raises both on open
    return ++lastFd_;
  }

  int Ioctl(int fd, unsigned long request, void* arg) noexcept override {
    const bool bits = request == TIOCMBIS || request == TIOCMBIC;
    const bool byte = request == PPWDATA || request == PPWCONTROL;
    const int value = bits ? *static_cast<int*>(arg) : byte ? *static_cast<unsigned char*>(arg) : 0;
    Calls.push_back({"ioctl", request, value});
    if (failOnce_ != 0) {
      const int err = failOnce_;
      failOnce_ = 0;
      return -err;
    }
    if (unplugErrno_ != 0) {
      if (goodIoctlsLeft_ == 0) return -unplugErrno_;
      --goodIoctlsLeft_;
    }
    if (const auto e = IoctlErrno.find(request); e != IoctlErrno.end()) return -e->second;
    switch (request) {
      case TIOCMBIS:
        ModemLines |= value;
        return 0;
      case TIOCMBIC:
        ModemLines &= ~value;
        return 0;
      case TIOCMGET:
        *static_cast<int*>(arg) = ModemLines;
        return 0;
      case PPWDATA:
        PpData = static_cast<std::uint8_t>(value);
        return 0;
      case PPWCONTROL:
        PpControl = static_cast<std::uint8_t>(value);
        return 0;
      case PPRSTATUS:
        *static_cast<unsigned char*>(arg) = PpStatus;
        return 0;
      case PPCLAIM:
        // One claim at a time, as ppdev grants an exclusive one.
        if (claimedBy_ != 0 && claimedBy_ != fd) return -EBUSY;
        claimedBy_ = fd;
        return 0;
      case PPRELEASE:
        if (claimedBy_ == fd) claimedBy_ = 0;
        return 0;
      case PPEXCL:
        return 0;
      default:
        return -ENOTTY;
    }
  }

  int Close(int fd) noexcept override {
    Calls.push_back({"close", 0, 0});
    if (claimedBy_ == fd) claimedBy_ = 0;
    --OpenFds;
    return 0;
  }

  int Ioperm(std::uint16_t first, std::uint16_t count, bool on) noexcept override {
    Calls.push_back({"ioperm", first, on ? count : 0});
    return on && IopermErrno != 0 ? -IopermErrno : 0;
  }
  std::uint8_t Inb(std::uint16_t port) noexcept override { return Ports[port]; }
  void Outb(std::uint8_t value, std::uint16_t port) noexcept override {
    Calls.push_back({"outb", port, value});
    Ports[port] = value;
  }

 private:
  int goodIoctlsLeft_ = 0;
  int unplugErrno_ = 0;
  int failOnce_ = 0;
  int claimedBy_ = 0;  // the fd holding the ppdev claim
  int lastFd_ = 100;
};
