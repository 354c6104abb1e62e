// The keying engine's binding to the platform and its lock. The engine is one
// process-wide instance: module-level state (Keyer, keyer_state.h, which only
// the engine's own files include) and free operations.
//
// Three threads share this state: the UI thread (text writers, control
// operations, settings), the timer thread (SequencerTick; the first tick
// after rest runs on the thread whose operation ends the rest) and the
// paddle thread (PaddlePoll). Every unit that must be atomic runs under the one
// engine lock (EngineLock), held for microseconds. Nothing under the lock
// allocates, logs, or makes a system call other than a device's line change.
#pragma once

#include "core/engine_mutex.h"

class IoSpace;
class TickTimer;

struct KeyerPlatform {
  IoSpace* Io = nullptr;        // nullptr: every read gives 0xFF, writes vanish
  TickTimer* Timer = nullptr;   // nullptr: KeyerInit starts no timer
  EngineMutex* Lock = nullptr;  // nullptr: a plain recursive mutex
};

// Binds the engine to its I/O space, tick source and lock. UI thread, before
// KeyerInit (or while the timer is stopped); Io may be swapped later under the
// lock with SetKeyerIo.
void SetKeyerPlatform(const KeyerPlatform& platform);
const KeyerPlatform& GetKeyerPlatform();
void SetKeyerIo(IoSpace* io);

// Called after an operation that leaves the sequencer with work to do, on
// the thread that ran it (UI, network or paddle; never the tick), outside the
// lock: a front-end's cue to watch the keyer while it is busy, as the
// window's refresh timer does. It must be quick and must not take the engine
// lock. nullptr: none. Any thread.
using KeyerBusyHook = void (*)() noexcept;
void SetKeyerBusyHook(KeyerBusyHook hook);

// Starts the engine afresh, every variable as before KeyerInit
// (ResetKeyerState), for a program that runs it more than once: the render
// tool. UI thread; never while a timer runs.
void ResetEngine();

// Scoped hold of the engine lock. The outermost hold of an operation first
// lets the timer account the quiet ticks that have fallen due (a timer
// sleeping through them has not run them); when it ends, the timer is told
// of the change and woken from its park, or from a sleep that the operation
// has cut short.
class EngineLock {
 public:
  EngineLock() noexcept;
  ~EngineLock();
  EngineLock(const EngineLock&) = delete;
  EngineLock& operator=(const EngineLock&) = delete;

  // The hold the tick itself takes: it never wakes the timer, nor accounts
  // the quiet ticks due, so another thread's hold of this kind may find a
  // countdown not yet brought up to date (at rest there is none).
  struct ForTick {};
  explicit EngineLock(ForTick) noexcept;

 private:
  bool wakes_;
};
