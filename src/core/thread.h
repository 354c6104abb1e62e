// A thread object with a body of its own, as the keyer's poller needs it: the
// body (Execute) starts on a new thread as soon as the object is built, a
// termination request (Terminate) is something the body looks at (Terminated),
// and the thread frees its own object when the body returns.
//
// Freeing itself means a pointer to the object is good only while its body
// runs: hold one only for a body that ends solely on request, and drop it when
// making that request. Exit still needs to know that every body has ended,
// including the ones whose objects were dropped on request. So the OS thread
// handles are not kept in the objects: they live in a process-wide list that
// outlives every object and is never destroyed (a joinable handle destroyed
// at static destruction would end the process). No thread is ever detached;
// a finished body's handle is joined by the next Start or by JoinAll.
//
// Threads: Start, JoinAll on one controlling thread (the UI thread); Terminate
// from any thread while the pointer is good; Terminated and Running from any.
#pragma once

#include <atomic>

class Thread {
 public:
  Thread(const Thread&) = delete;
  Thread& operator=(const Thread&) = delete;

  void Terminate() noexcept { terminated_.store(true, std::memory_order_release); }

  // Bodies started and not yet ended (an ended body's object is freed).
  static int Running();
  // Joins every thread started here, waiting for each body to end. Ask the
  // running ones to terminate first: a body that never ends never lets this
  // return. Program exit and tests.
  static void JoinAll();

 protected:
  Thread() = default;
  // Only the thread itself deletes the object, when Execute returns.
  virtual ~Thread() = default;

  // Starts Execute on a new thread. A final class calls it as the last step of
  // its constructor, so the body never sees a half-built object. Throws
  // std::system_error when no thread can be created.
  void Start();
  bool Terminated() const noexcept { return terminated_.load(std::memory_order_acquire); }

 private:
  // The body; it must not throw.
  virtual void Execute() = 0;

  std::atomic<bool> terminated_{false};
};
