// A parallel port through the kernel's ppdev driver (/dev/parportN; group
// lp, no root). The register bytes pass through unchanged, so the pins move
// exactly as they do on a PC/AT port written directly, and an operator's keying
// and paddle cables keep working:
//
//   line   register bit       DB-25 pin
//   key    control bit 0      1  (/STROBE; the port inverts it)
//   aux    control bit 7      -  (not a pin; kept in the register)
//   PTT    data bit 3         5  (D3)
//   dit    status bit 5       12 (PE; a contact to ground reads 0)
//   dah    status bit 4       13 (SELECT; a contact to ground reads 0)
//
// The port is opened exclusively (PPEXCL, then PPCLAIM) so no printer driver
// toggles its lines behind the keyer's back.
#pragma once

#include <string>

#include "devices/port_backend.h"
#include "devices/sys_calls.h"

class PpdevBackend final : public PortBackend {
 public:
  static const BackendInfo Description;

  // Opens and claims path, then writes data and control 0 (every line
  // released).
  static PortOpenResult Open(SysCalls& sys, const std::string& path);
  ~PpdevBackend() override;

  const BackendInfo& Info() const noexcept override { return Description; }
  std::string_view Device() const noexcept override { return path_; }
  int WriteData(std::uint8_t value) noexcept override;
  int WriteControl(std::uint8_t value) noexcept override;
  int ReadStatus(std::uint8_t& value) noexcept override;
  void Release() noexcept override;

 private:
  PpdevBackend(SysCalls& sys, int fd, std::string path)
      : sys_(sys), fd_(fd), path_(std::move(path)) {}
  int Put(unsigned long request, std::uint8_t value) noexcept;

  SysCalls& sys_;
  int fd_;
  std::string path_;
};
