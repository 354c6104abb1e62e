/*
 * Drives a parallel port by writing its registers straight through SysCalls. Open must gain access
 * to the three ports before the first write, and the destructor releases the lines before it gives
 * that access up, since the writes depend on it.
 */
#include "devices/direct_port.h"

#include "devices/device_binding.h"
#include "devices/device_error.h"

const BackendInfo DirectBackend::Description{
    "direct", "Parallel port (direct I/O)",
    "the port's registers by ioperm and inb/outb; root only, x86 only"};

PortOpenResult DirectBackend::Open(SysCalls& sys, std::uint16_t base) {
  PortOpenResult result;
  std::string name = PortAddressText(base);
  if (const int r = sys.Ioperm(base, 3, true); r < 0) {
    result.Errno = -r;
    result.Error = DeviceErrorText("direct", "cannot get access to the port at", name, -r);
    return result;
  }
  // From here on the object owns the access, and its destructor gives it back.
  std::unique_ptr<DirectBackend> port(new DirectBackend(sys, base, std::move(name)));
  port->Release();
  result.Device = std::move(port);
  return result;
}

DirectBackend::~DirectBackend() {
  Release();
  sys_.Ioperm(base_, 3, false);
}

int DirectBackend::WriteData(std::uint8_t value) noexcept {
  sys_.Outb(value, base_);
  return 0;
}

int DirectBackend::WriteControl(std::uint8_t value) noexcept {
  // With base 0x378, control is at 0x37A and the status register at 0x379.
  sys_.Outb(value, static_cast<std::uint16_t>(base_ + 2));
  return 0;
}

int DirectBackend::ReadStatus(std::uint8_t& value) noexcept {
  value = sys_.Inb(static_cast<std::uint16_t>(base_ + 1));
  return 0;
}

void DirectBackend::Release() noexcept {
  sys_.Outb(0, static_cast<std::uint16_t>(base_ + 2));
  sys_.Outb(0, base_);
}
