#include "keyer/send_buffer.h"

#include "keyer/engine.h"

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
  return {Keyer.QueueTag, Keyer.BufferResets};
}

bool QueueMarkPassed(const QueueMark& mark) {
  EngineLock lock;
  return Keyer.KeyedTag >= mark.Tag || Keyer.BufferResets != mark.Resets;
}
