/*
 * Routes byte reads and writes to devices through a small table of port ranges. Map and Unmap edit
 * the table and keep its ranges disjoint; port accesses look up their range with Find and hand the
 * device an offset from its base.
 */
#include "core/io_space.h"

void IoSpace::Map(std::uint16_t base, std::uint16_t count, IoDevice* device) {
  // 32 bits wide, because a range may end past the last port: 0xFFF0 + 16 is 0x10000, which 16
  // bits would wrap to 0.
  const std::uint32_t end = std::uint32_t{base} + count;
  // Drop overlapping ranges first so that a port has exactly one device.
  int kept = 0;
  for (int i = 0; i < count_; ++i) {
    const Range& r = ranges_[i];
    const bool overlaps = r.Base < end && base < r.End;
    // Compacts in place: kept never passes i, so no unread entry is overwritten. An overlapping
    // range goes whole, including its ports outside the new one.
    if (!overlaps) ranges_[kept++] = r;
  }
  count_ = kept;
  // The overlapping ranges are already gone here, so a null device just clears them.
  if (device == nullptr || count == 0 || count_ == MaxRanges) return;
  ranges_[count_++] = Range{base, end, device};
}

void IoSpace::Unmap(IoDevice* device) {
  int kept = 0;
  for (int i = 0; i < count_; ++i) {
    if (ranges_[i].Device != device) ranges_[kept++] = ranges_[i];
  }
  count_ = kept;
}

const IoSpace::Range* IoSpace::Find(std::uint16_t port) const {
  for (int i = 0; i < count_; ++i) {
    if (port >= ranges_[i].Base && port < ranges_[i].End) return &ranges_[i];
  }
  return nullptr;
}

std::uint8_t IoSpace::In(std::uint16_t port) const {
  const Range* r = Find(port);
  // With a base of 0x378, port 0x379 reaches the device as offset 1.
  return r ? r->Device->In(static_cast<std::uint16_t>(port - r->Base)) : 0xFF;
}

void IoSpace::Out(std::uint16_t port, std::uint8_t value) {
  if (const Range* r = Find(port))
    r->Device->Out(static_cast<std::uint16_t>(port - r->Base), value);
}

IoDevice* IoSpace::DeviceAt(std::uint16_t port) const {
  const Range* r = Find(port);
  return r ? r->Device : nullptr;
}

std::shared_ptr<InputWaiter> IoSpace::WaiterAt(std::uint16_t port) const noexcept {
  const Range* r = Find(port);
  return r ? r->Device->Waiter(static_cast<std::uint16_t>(port - r->Base)) : nullptr;
}

void IoSpace::ReleaseAllLines() noexcept {
  for (int i = 0; i < count_; ++i) {
    // A device mapped at several ranges is released once per range; release
    // is idempotent.
    ranges_[i].Device->ReleaseLines();
  }
}
