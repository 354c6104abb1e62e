/*
 * Register bytes become modem-line ioctls here, and the modem inputs become a status byte. Open
 * hands out a backend only once both outputs are low and the port is exclusive. From then on
 * WriteData and WriteControl go through Drive, which compares with the cached dtr_ and rts_, while
 * ReadStatus asks the driver each time. The destructor drops the lines, ends any wait and only
 * then closes.
 */
#include "devices/serial_port.h"

#include <fcntl.h>
#include <sys/ioctl.h>

#include "devices/device_error.h"

const BackendInfo SerialBackend::Description{
    "serial", "Serial port modem lines",
    "key on DTR, PTT on RTS, paddle on CTS and DSR; needs the group dialout"};

PortOpenResult SerialBackend::Open(SysCalls& sys, const std::string& path) {
  PortOpenResult result;
  // O_NONBLOCK: a port without carrier must not hang open(); the backend
  // never reads or writes data, only the modem lines.
  const int fd = sys.Open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) {
    result.Errno = -fd;
    result.Error = DeviceErrorText("serial", "cannot open", path, -fd);
    return result;
  }
  // Until the backend exists nothing else owns fd, so each failure after open must close it here.
  // err is a positive errno, hence the negated r at the calls.
  const auto fail = [&](const char* operation, int err) {
    sys.Close(fd);
    result.Errno = err;
    result.Error = DeviceErrorText("serial", operation, path, err);
    return std::move(result);
  };
  int lines = TIOCM_DTR | TIOCM_RTS;
  if (const int r = sys.Ioctl(fd, TIOCMBIC, &lines); r < 0) {
    return fail("cannot drive the modem lines of", -r);
  }
  if (const int r = sys.Ioctl(fd, TIOCEXCL, nullptr); r < 0) {
    return fail("cannot get exclusive use of", -r);
  }
  result.Device.reset(new SerialBackend(sys, fd, path));
  return result;
}

SerialBackend::SerialBackend(SysCalls& sys, int fd, std::string path)
    : sys_(sys),
      fd_(fd),
      path_(std::move(path)),
      waiter_(std::make_shared<ModemLineWaiter>(sys, fd, TIOCM_CTS | TIOCM_DSR)) {}

SerialBackend::~SerialBackend() {
  Release();
  // The paddle thread may be waiting on the descriptor: it must have left
  // before the descriptor is closed (and its number reused).
  waiter_->Close();
  sys_.Ioctl(fd_, TIOCNXCL, nullptr);
  sys_.Close(fd_);
}

// The state changes only after the ioctl succeeds, so a failed change is tried again by the next
// call with the same value. TIOCMBIS and TIOCMBIC touch just the given bit and leave the other
// line alone.
int SerialBackend::Drive(int line, bool& state, bool on) noexcept {
  if (state == on) return 0;
  int bits = line;
  const int r = sys_.Ioctl(fd_, on ? TIOCMBIS : TIOCMBIC, &bits);
  if (r < 0) return -r;
  state = on;
  return 0;
}

int SerialBackend::WriteData(std::uint8_t value) noexcept {
  return Drive(TIOCM_RTS, rts_, (value & 0x08) != 0);
}

int SerialBackend::WriteControl(std::uint8_t value) noexcept {
  return Drive(TIOCM_DTR, dtr_, (value & 0x01) != 0);
}

int SerialBackend::ReadStatus(std::uint8_t& value) noexcept {
  int bits = 0;
  // On failure value is left as the caller had it.
  if (const int r = sys_.Ioctl(fd_, TIOCMGET, &bits); r < 0) return -r;
  value = StatusAllOpen;
  if (bits & TIOCM_CTS) value &= static_cast<std::uint8_t>(~StatusDitBit);
  if (bits & TIOCM_DSR) value &= static_cast<std::uint8_t>(~StatusDahBit);
  return 0;
}

// Goes round the cache: the ioctl is made even when dtr_ and rts_ already say low.
void SerialBackend::Release() noexcept {
  int lines = TIOCM_DTR | TIOCM_RTS;
  sys_.Ioctl(fd_, TIOCMBIC, &lines);
  dtr_ = false;
  rts_ = false;
}
