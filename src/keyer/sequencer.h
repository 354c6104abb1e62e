// The element sequencer: one code per 1 ms tick, or one count of the wait in
// progress. Real-time contract: no allocation, no logging, no exceptions, no
// system call except a device's line change, no wait except the engine lock.
#pragma once

// The periodic timer's callback. Timer thread (or the test's thread).
void SequencerTick();

// True when the next tick would change nothing observable: at rest after a
// reset tick, stopped with no countdown, halted, or held (KeyerSuspend).
// Timer thread, or a front-end watching for rest; takes the lock.
bool SequencerIdle();
// The same, for a caller that holds the lock.
bool SequencerIdleLocked();
