/*
 * Drives a parallel port through the kernel's ppdev driver, one ioctl per register access. Open
 * takes the port in steps and hands out a device only after both registers were set to 0. Put and
 * ReadStatus turn the negative results of SysCalls into the positive errno values that PortBackend
 * promises.
 */
#include "devices/ppdev_port.h"

#include <fcntl.h>
#include <linux/ppdev.h>
#include <sys/ioctl.h>

#include "devices/device_error.h"

const BackendInfo PpdevBackend::Description{
    "ppdev", "Parallel port (ppdev)",
    "a /dev/parportN port through the kernel driver; needs the group lp and no printer driver"};

PortOpenResult PpdevBackend::Open(SysCalls& sys, const std::string& path) {
  PortOpenResult result;
  const auto fail = [&](const char* operation, int err) {
    result.Errno = err;
    result.Error = DeviceErrorText("ppdev", operation, path, err);
  };
  const int fd = sys.Open(path.c_str(), O_RDWR);
  if (fd < 0) {
    fail("cannot open", -fd);
    return result;
  }
  // Exclusive use has to be asked for before the claim, which is when the driver registers with
  // the port.
  if (int r = sys.Ioctl(fd, PPEXCL, nullptr); r < 0) {
    fail("cannot get exclusive use of", -r);
  } else if (r = sys.Ioctl(fd, PPCLAIM, nullptr); r < 0) {
    fail("cannot claim", -r);
  }
  if (result.Errno != 0) {
    // No object owns the descriptor yet, so it is closed by hand.
    sys.Close(fd);
    return result;
  }
  std::unique_ptr<PpdevBackend> port(new PpdevBackend(sys, fd, path));
  if (int err = port->WriteData(0); err == 0 && (err = port->WriteControl(0)) == 0) {
    result.Device = std::move(port);
  } else {
    // The port still owns the descriptor here, and its destructor gives up the claim and closes it
    // on return.
    fail("cannot release the lines of", err);
  }
  return result;
}

PpdevBackend::~PpdevBackend() {
  // Register writes need the claim, so the lines are released before it is given up.
  Release();
  sys_.Ioctl(fd_, PPRELEASE, nullptr);
  sys_.Close(fd_);
}

int PpdevBackend::Put(unsigned long request, std::uint8_t value) noexcept {
  unsigned char byte = value;
  const int r = sys_.Ioctl(fd_, request, &byte);
  return r < 0 ? -r : 0;
}

int PpdevBackend::WriteData(std::uint8_t value) noexcept {
  return Put(PPWDATA, value);
}

int PpdevBackend::WriteControl(std::uint8_t value) noexcept {
  return Put(PPWCONTROL, value);
}

int PpdevBackend::ReadStatus(std::uint8_t& value) noexcept {
  unsigned char byte = 0;
  const int r = sys_.Ioctl(fd_, PPRSTATUS, &byte);
  // On failure the caller's value stays untouched.
  if (r < 0) return -r;
  value = byte;
  return 0;
}

void PpdevBackend::Release() noexcept {
  Put(PPWCONTROL, 0);
  Put(PPWDATA, 0);
}
