// A parallel port by direct port I/O (ioperm, inb/outb): root only, x86
// only, and chosen explicitly (direct:0x378), never by "auto". The register
// bytes go to the port unchanged, with the pins of the ppdev backend.
#pragma once

#include <cstdint>
#include <string>

#include "devices/port_backend.h"
#include "devices/sys_calls.h"

class DirectBackend final : public PortBackend {
 public:
  static const BackendInfo Description;

  // Gains access to base .. base + 2 and writes data and control 0.
  static PortOpenResult Open(SysCalls& sys, std::uint16_t base);
  ~DirectBackend() override;

  const BackendInfo& Info() const noexcept override { return Description; }
  std::string_view Device() const noexcept override { return name_; }
  int WriteData(std::uint8_t value) noexcept override;
  int WriteControl(std::uint8_t value) noexcept override;
  int ReadStatus(std::uint8_t& value) noexcept override;
  void Release() noexcept override;

 private:
  DirectBackend(SysCalls& sys, std::uint16_t base, std::string name)
      : sys_(sys), base_(base), name_(std::move(name)) {}

  SysCalls& sys_;
  std::uint16_t base_;
  std::string name_;  // "0x378"
};
