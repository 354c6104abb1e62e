// A parallel port's lines on a serial port's modem lines (/dev/ttyUSB0,
// /dev/ttyACM0, /dev/ttyS1, ...; group dialout), the usual keying interface
// of a USB-serial adapter:
//
//   line   register bit      modem line   DB-9 pin
//   key    control bit 0     DTR          4
//   PTT    data bit 3        RTS          7
//   dit    status bit 5      CTS          8  (asserted = contact closed, reads 0)
//   dah    status bit 4      DSR          6  (asserted = contact closed, reads 0)
//
// The aux bit has no line here. The backend keeps the state of DTR and RTS
// and makes an ioctl only when one of them changes: the engine writes key up
// every tick at rest, and an adapter must not see a control transfer for it.
//
// The port is the keyer's alone while open (TIOCEXCL, released at close): a
// second program's open fails with EBUSY instead of fighting over the lines
// (root is not stopped by it). The paddle thread can wait for CTS and DSR to
// change (StatusWaiter) where the driver supports it.
#pragma once

#include <memory>
#include <string>

#include "devices/modem_line_waiter.h"
#include "devices/port_backend.h"
#include "devices/sys_calls.h"

class SerialBackend final : public PortBackend {
 public:
  static const BackendInfo Description;

  // Opens path, drives DTR and RTS low at once (Linux raises both on open(),
  // and a radio on the key line would transmit), then takes the port for
  // itself alone.
  static PortOpenResult Open(SysCalls& sys, const std::string& path);
  ~SerialBackend() override;

  const BackendInfo& Info() const noexcept override { return Description; }
  std::string_view Device() const noexcept override { return path_; }
  int WriteData(std::uint8_t value) noexcept override;
  int WriteControl(std::uint8_t value) noexcept override;
  int ReadStatus(std::uint8_t& value) noexcept override;
  void Release() noexcept override;
  std::shared_ptr<InputWaiter> StatusWaiter() noexcept override { return waiter_; }

 private:
  SerialBackend(SysCalls& sys, int fd, std::string path);
  int Drive(int line, bool& state, bool on) noexcept;

  SysCalls& sys_;
  int fd_;
  std::string path_;
  std::shared_ptr<ModemLineWaiter> waiter_;
  bool dtr_ = false;
  bool rts_ = false;
};
