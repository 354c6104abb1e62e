// The hardware behind a parallel-port device: the simulated port, ppdev,
// serial modem lines or direct port I/O. A backend sees only register bytes,
// as the engine writes them, and turns them into its own lines; inverted
// pins, pin numbers and line mapping stay inside it.
//
// Threads: WriteData, WriteControl, ReadStatus and StatusWaiter run under the
// engine lock and make at most the system calls that change or read a line;
// Release is async-signal-safe. Opening and destruction (which releases every line and
// closes the device) happen on the UI thread, outside the lock.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "core/input_waiter.h"
#include "devices/backend_info.h"

// Status register bits of the paddle contacts: a closed contact reads 0.
inline constexpr std::uint8_t StatusDitBit = 0x20;  // pin 12
inline constexpr std::uint8_t StatusDahBit = 0x10;  // pin 13
// The status byte of a backend with both contacts open; the bits it does not
// drive read 1, like an undriven input.
inline constexpr std::uint8_t StatusAllOpen = 0xFF;

class PortBackend {
 public:
  virtual ~PortBackend() = default;

  virtual const BackendInfo& Info() const noexcept = 0;
  // The device as the binding names it ("/dev/ttyUSB0", "0x378"), or empty.
  virtual std::string_view Device() const noexcept = 0;

  // Register accesses; each returns 0 or an errno value. The port calls a
  // write only when the register's value changes.
  virtual int WriteData(std::uint8_t value) noexcept = 0;
  virtual int WriteControl(std::uint8_t value) noexcept = 0;
  virtual int ReadStatus(std::uint8_t& value) noexcept = 0;

  // Drives every line to its released state (key up, PTT off, aux off)
  // whatever the backend believes the lines are; errors are ignored.
  virtual void Release() noexcept = 0;

  // What lets the paddle thread wait for the status register's contacts to
  // change instead of polling them; nullptr (the default) when the backend
  // cannot tell. Under the engine lock: no allocation.
  virtual std::shared_ptr<InputWaiter> StatusWaiter() noexcept { return nullptr; }
};

using PortOpenResult = OpenResult<PortBackend>;
