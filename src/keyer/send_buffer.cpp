#include "keyer/send_buffer.h"

#include <algorithm>

#include "keyer/engine.h"
#include "keyer/keyer_state.h"

ElementCode BufferAt(int p) {
  if (p < 1) return ElemGap;
  if (p > BufferPositions) return ElemEndText;
  return Keyer.SendBuffer[p - 1];
}

void BufferSet(int p, ElementCode code) {
  if (p >= 1 && p <= BufferPositions) Keyer.SendBuffer[p - 1] = code;
}

void BufferReset() {
  EngineLock lock;
  BufferSet(1, ElemEndText);
  Keyer.WriteSlot = 1;
  Keyer.PaddleWritePos = 1;
  Keyer.PaddleReady = true;
  ++Keyer.BufferResets;
  // Whatever is stamped and neither keyed nor settled is discarded now. At
  // rest nothing is, and every tick there resets the buffer.
  const std::uint32_t settled = std::max(Keyer.KeyedTag, Keyer.DiscardedUpTo);
  if (Keyer.QueueTag > settled) {
    Keyer.RecentDiscards[Keyer.Discards % RememberedDiscards] = {settled, Keyer.QueueTag};
    ++Keyer.Discards;
    Keyer.DiscardedUpTo = Keyer.QueueTag;
  }
}

int PendingChars() {
  EngineLock lock;
  if (Keyer.WriteSlot == 1) return 0;
  return (16 * Keyer.WriteSlot - Keyer.ReadPos + 1) / 16;  // C++ truncates toward zero
}

void DeleteLastChar() {
  EngineLock lock;
  // 16 * (WriteSlot - 1) + 1 is the first position of the write slot: the
  // sequencer has not reached it yet, so the slot before it is still unsent
  // or under way.
  if (Keyer.WriteSlot > 1 && 16 * (Keyer.WriteSlot - 1) + 1 > Keyer.ReadPos) {
    --Keyer.WriteSlot;
    const int first = SlotFirst(Keyer.WriteSlot);
    for (int j = 0; j < SlotSize; ++j) BufferSet(first + j, ElemEndText);
  }
}

QueueMark LastQueuedMark() {
  EngineLock lock;
  return {Keyer.QueueTag};
}

QueueMarkState MarkState(const QueueMark& mark) {
  EngineLock lock;
  if (mark.Tag > Keyer.KeyedTag && mark.Tag > Keyer.DiscardedUpTo) return QueueMarkState::Pending;
  const std::uint64_t kept = std::min<std::uint64_t>(Keyer.Discards, RememberedDiscards);
  for (std::uint64_t i = 1; i <= kept; ++i) {
    const DiscardedTags& d = Keyer.RecentDiscards[(Keyer.Discards - i) % RememberedDiscards];
    if (mark.Tag > d.From && mark.Tag <= d.To) return QueueMarkState::Discarded;
    if (mark.Tag > d.To) break;  // newer than this discard and not in a newer one
  }
  // Older than every discard kept: keyed as far as the stamps tell.
  return mark.Tag <= Keyer.KeyedTag ? QueueMarkState::Keyed : QueueMarkState::Discarded;
}

std::optional<DiscardedRun> DiscardOf(const QueueMark& mark) {
  EngineLock lock;
  if (mark.Tag > Keyer.KeyedTag && mark.Tag > Keyer.DiscardedUpTo) return std::nullopt;
  const std::uint64_t kept = std::min<std::uint64_t>(Keyer.Discards, RememberedDiscards);
  for (std::uint64_t i = 1; i <= kept; ++i) {
    const DiscardedTags& d = Keyer.RecentDiscards[(Keyer.Discards - i) % RememberedDiscards];
    if (mark.Tag > d.From && mark.Tag <= d.To) return DiscardedRun{d.From, d.To};
    if (mark.Tag > d.To) break;
  }
  return std::nullopt;
}

bool QueueMarkPassed(const QueueMark& mark) {
  return MarkState(mark) != QueueMarkState::Pending;
}
