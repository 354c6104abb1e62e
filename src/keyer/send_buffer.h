// The send buffer's positions, markers, reset and the console's two queries.
// Threads: noted on each operation; all take the engine lock.
#pragma once

#include <cstdint>
#include <optional>

#include "encoding/element_codes.h"

inline constexpr int SlotSize = 16;           // element codes per character slot
inline constexpr int SlotCount = 256;         // character slots in the send buffer
inline constexpr int BufferPositions = 4096;  // SlotSize * SlotCount, 1-based

// Code at 1-based position p: below 1 reads ElemGap, above 4096 ElemEndText.
// Caller holds the engine lock.
ElementCode BufferAt(int p);
// Writes position p (1..4096); others are ignored. Caller holds the lock.
void BufferSet(int p, ElementCode code);
// Slot of position p (1..256 inside the buffer) and its first position.
constexpr int SlotOf(int p) {
  return (p - 1) / 16 + 1;
}
constexpr int SlotFirst(int s) {
  return 16 * (s - 1) + 1;
}

// The common return to rest: position 1 := ElemEndText, WriteSlot := 1,
// PaddleWritePos := 1, PaddleReady := true. ReadPos is the caller's.
// Any engine thread.
void BufferReset();

// Characters still to be sent, for the console's colouring. UI thread.
int PendingChars();

// Removes the last typed character unless the sequencer has reached its slot's
// first code. UI thread (Backspace).
void DeleteLastChar();

// The end of what QueueChar has written so far, to learn later whether it has
// been keyed (a network client asks for a reply once its text has been sent).
struct QueueMark {
  std::uint32_t Tag = 0;  // stamp of the last slot QueueChar wrote
};
// Takes the mark. Any thread; takes the lock (take it inside the writer's own
// hold to tie the mark to the characters just queued).
QueueMark LastQueuedMark();

enum class QueueMarkState {
  Pending,    // still to be keyed
  Keyed,      // the sequencer has read the ElemEndChar of its last character
  Discarded,  // the run ended before that (an abort, a whole load, a paddle run)
};
// Where the characters queued up to the mark stand. A mark behind more than
// RememberedDiscards later discards reads as Keyed when a later character has
// been keyed; so does a character DeleteLastChar took back once a character
// typed after it has been keyed. Any thread; takes the lock.
QueueMarkState MarkState(const QueueMark& mark);
// The stamps one return to rest discarded together: the characters queued
// with tags From + 1 .. To. From + 1 is the first character the sequencer did
// not finish; when that is a character with no code (its slot starts with
// ElemEndText), the text stopped there.
struct DiscardedRun {
  std::uint32_t From = 0;
  std::uint32_t To = 0;
  bool operator==(const DiscardedRun&) const = default;
};
// The run that discarded the mark's character: nothing while it is pending,
// once it is keyed, or when its discard is older than the RememberedDiscards
// last. Any thread; takes the lock.
std::optional<DiscardedRun> DiscardOf(const QueueMark& mark);
// True once every character queued before the mark has been keyed (the
// sequencer has read its ElemEndChar, the end of its last gap) or can no
// longer be (the buffer has been reset since): MarkState is not Pending.
// Any thread; takes the lock.
bool QueueMarkPassed(const QueueMark& mark);
