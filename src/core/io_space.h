// The emulated PC/AT I/O space. The engine reads and writes byte registers at
// I/O addresses exactly as a PC keyer program writes the hardware; devices mapped
// onto address ranges turn those bytes into real lines. An unmapped address
// reads 0xFF and drops writes, like an empty ISA bus.
//
// Threads: In/Out run under the engine lock (timer, paddle and UI threads).
// Map/Unmap run under the engine lock too, on the UI thread. ReleaseAllLines is
// async-signal-safe and takes no lock. Waiter and WaiterAt under the engine
// lock; the waiter they give is used outside it.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "core/input_waiter.h"

class IoDevice {
 public:
  virtual ~IoDevice() = default;

  // Register access; offset is relative to the base the device is mapped at.
  virtual std::uint8_t In(std::uint16_t offset) = 0;
  virtual void Out(std::uint16_t offset, std::uint8_t value) = 0;

  // Drives every output line to its released state (key up, PTT off, tone
  // off) from the cached line state. Must be async-signal-safe: no lock, no
  // allocation, only the system calls that change a line.
  virtual void ReleaseLines() noexcept = 0;

  // What lets a reader wait for the inputs of the register at offset to
  // change; nullptr (the default): read it again every 2 ms. It must not
  // allocate: it runs under the engine lock.
  virtual std::shared_ptr<InputWaiter> Waiter(std::uint16_t offset) noexcept {
    (void)offset;
    return nullptr;
  }
};

class IoSpace {
 public:
  static constexpr int MaxRanges = 16;

  // Maps [base, base + count) onto device, replacing any overlapping range.
  void Map(std::uint16_t base, std::uint16_t count, IoDevice* device);
  // Removes every range of device.
  void Unmap(IoDevice* device);

  std::uint8_t In(std::uint16_t port) const;
  void Out(std::uint16_t port, std::uint8_t value);

  // The device at port, or nullptr.
  IoDevice* DeviceAt(std::uint16_t port) const;
  // The waiter of the device at port for that register, or nullptr.
  std::shared_ptr<InputWaiter> WaiterAt(std::uint16_t port) const noexcept;

  void ReleaseAllLines() noexcept;

 private:
  struct Range {
    std::uint16_t Base = 0;
    std::uint32_t End = 0;  // one past the last port
    IoDevice* Device = nullptr;
  };
  const Range* Find(std::uint16_t port) const;

  std::array<Range, MaxRanges> ranges_{};
  int count_ = 0;
};
