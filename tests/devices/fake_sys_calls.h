// A kernel stand-in for the hardware backends: one parallel port behind
// ppdev, one serial port's modem lines and the x86 port space. Every call is
// recorded; errors can be injected per path, per request, or for every
// ioctl after a number of good ones (an adapter pulled out mid-send), or
// for the next few ioctls only. A serial port taken with TIOCEXCL refuses
// every other open (EBUSY) until released, as for a user without root.
// TIOCMIWAIT never blocks: it answers with the next of ModemWaits (or, when
// none is left, EINTR, as when a wait times out), and the input lines'
// changes are counted for TIOCGICOUNT.
#pragma once

#include <fcntl.h>
#include <linux/ppdev.h>
#include <linux/serial.h>
#include <sys/ioctl.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <deque>
#include <map>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "devices/sys_calls.h"

class FakeSysCalls : public SysCalls {
 public:
  struct Call {
    std::string Op;             // "open", "ioctl", "close", "ioperm", "outb"
    unsigned long Request = 0;  // ioctl request; open flags; ioperm first port; outb port
    int Value = 0;              // the byte or bit mask written, or waited for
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
  // The next count ioctls fail with err; the ones after them work (a flaky
  // cable).
  void FailNextIoctls(int count, int err = EIO) {
    failCount_ = count;
    failErrno_ = err;
  }
  void FailNextIoctl(int err = EIO) { FailNextIoctls(1, err); }

  // The paddle's lines (TIOCM_CTS, TIOCM_DSR) as the adapter sees them,
  // each change counted.
  void SetInputs(int lines) {
    const int before = ModemLines;
    ModemLines = (ModemLines & ~(TIOCM_CTS | TIOCM_DSR)) | (lines & (TIOCM_CTS | TIOCM_DSR));
    if ((before ^ ModemLines) & TIOCM_CTS) ++Counts.cts;
    if ((before ^ ModemLines) & TIOCM_DSR) ++Counts.dsr;
  }

  // The hardware.
  int ModemLines = 0;  // TIOCM_* bits
  std::uint8_t PpData = 0xFF;
  std::uint8_t PpControl = 0xFF;
  std::uint8_t PpStatus = 0xFF;
  std::array<std::uint8_t, 0x10000> Ports{};
  serial_icounter_struct Counts{};
  std::deque<int> ModemWaits;  // what the next TIOCMIWAITs return (0 or -errno)
  // Character devices by path, as stat finds them: {major, minor}.
  std::map<std::string, std::pair<unsigned, unsigned>> Devices;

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
    if (exclusive_.count(path) != 0) return -EBUSY;
    ++OpenFds;
    ModemLines |= TIOCM_DTR | TIOCM_RTS;  // Linux raises both on open
    paths_[++lastFd_] = path;
    return lastFd_;
  }

  int Ioctl(int fd, unsigned long request, void* arg) noexcept override {
    const bool bits = request == TIOCMBIS || request == TIOCMBIC;
    const bool byte = request == PPWDATA || request == PPWCONTROL;
    const int value = bits   ? *static_cast<int*>(arg)
                      : byte ? *static_cast<unsigned char*>(arg)
                      : request == TIOCMIWAIT
                          ? static_cast<int>(reinterpret_cast<std::uintptr_t>(arg))  // the mask
                          : 0;
    Calls.push_back({"ioctl", request, value});
    if (failCount_ > 0) {
      --failCount_;
      return -failErrno_;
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
      case TIOCEXCL:
        exclusive_.insert(paths_[fd]);
        return 0;
      case TIOCNXCL:
        exclusive_.erase(paths_[fd]);
        return 0;
      case TIOCGICOUNT:
        *static_cast<serial_icounter_struct*>(arg) = Counts;
        return 0;
      case TIOCMIWAIT: {
        if (ModemWaits.empty()) return -EINTR;
        const int result = ModemWaits.front();
        ModemWaits.pop_front();
        return result;
      }
      default:
        return -ENOTTY;
    }
  }

  int Close(int fd) noexcept override {
    Calls.push_back({"close", 0, 0});
    if (claimedBy_ == fd) claimedBy_ = 0;
    exclusive_.erase(paths_[fd]);  // the last close ends TIOCEXCL too
    paths_.erase(fd);
    --OpenFds;
    return 0;
  }

  int DeviceNumber(const char* path, unsigned& major, unsigned& minor) noexcept override {
    const auto d = Devices.find(path);
    if (d == Devices.end()) return -ENOENT;
    major = d->second.first;
    minor = d->second.second;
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
  int failCount_ = 0;
  int failErrno_ = EIO;
  std::map<int, std::string> paths_;  // open descriptors
  std::set<std::string> exclusive_;   // paths held with TIOCEXCL
  int claimedBy_ = 0;                 // the fd holding the ppdev claim
  int lastFd_ = 100;
};
