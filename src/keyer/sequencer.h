// The element sequencer: one code per 1 ms tick, or one count of the wait in
// progress. Real-time contract: no allocation, no logging, no exceptions, no
// system call except a device's line change, no wait except the engine lock.
#pragma once

#include <cstdint>

#include "core/tick_timer.h"

// The periodic timer's callback. Timer thread (or the test's thread).
void SequencerTick();

// True when the next tick would change nothing observable: at rest after a
// reset tick, stopped with no countdown, halted, or held (KeyerSuspend).
// Timer thread, or a front-end watching for rest; takes the lock.
bool SequencerIdle();
// The same, for a caller that holds the lock.
bool SequencerIdleLocked();

// How many ticks from the next one on key nothing and may be taken in one
// step when they have fallen due, as long as every operation first brings
// them up to date: the countdown in progress (an element, a gap, the PTT
// delay, a loop wait) with the codes behind it that write nothing (the end
// of a character; a gap while the key is up and the tone off, and its
// countdown), the PTT hold, the wait at the end of a paddle run. 0 when the
// next tick may act. Caller holds the lock (the timer, or an operation).
std::uint32_t SequencerQuietTicksLocked();
// Does exactly what n such ticks would, in one step; n beyond
// SequencerQuietTicksLocked() is cut to it. Caller holds the lock.
void SequencerSkipLocked(std::uint32_t n);

// The sequencer as a timer drives it: these functions and the engine's lock.
TickTimer::Sequencer EngineSequencer();
