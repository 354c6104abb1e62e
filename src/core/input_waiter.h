// A device's way to let a reader sleep until one of its input lines changes,
// instead of reading it over and over: the paddle thread waits on the status
// register's waiter while the keyer is at rest with both contacts open, and
// polls every 2 ms otherwise. A device that cannot signal changes has no
// waiter (IoDevice::Waiter gives nullptr), and one that finds out at its
// first wait that its driver cannot (Mark gives false) is polled from then on.
//
// A waiter is shared: the device's owner keeps it, and a reader holds a copy
// for as long as it waits, so a device closed meanwhile cancels its waiter
// (every wait in progress ends, later ones end at once) instead of leaving
// the reader with a dangling object.
//
// Threads: Mark and Wait on the one thread that waits (the paddle thread),
// never under the engine lock; Wake from any thread, not under the lock.
#pragma once

class InputWaiter {
 public:
  enum class Result {
    Changed,      // an input line changed (or may have): read it
    TimedOut,     // timeoutMs passed without a change
    Woken,        // Wake was called, or the device is being closed
    Unavailable,  // the device cannot signal changes (any more): poll it
  };

  virtual ~InputWaiter() = default;

  // Starts a wait: a change from here on ends the next Wait at once, even
  // one that comes before Wait is entered. Call it before reading the lines
  // the decision to wait rests on. False when the device cannot wait.
  virtual bool Mark() noexcept = 0;
  // Blocks until a line changes after Mark, Wake is called, or about
  // timeoutMs pass.
  virtual Result Wait(int timeoutMs) noexcept = 0;
  // Ends the Wait in progress, or else the next one, at once. It may block
  // the caller for the moment the waiting thread takes to leave its wait.
  virtual void Wake() noexcept = 0;
};
