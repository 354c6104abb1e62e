// Every way a program ends or stops, short of SIGKILL, leaves the key and PTT
// lines released: the one place where the three programs (the window,
// tavokd, tavok-render) catch the signals and exits that would otherwise
// leave a transmitter keyed. Whatever the way, the lines are released
// (ExitActions::Release) before anything else happens, and before any
// message is written.
//
//   quit: SIGINT, SIGTERM, SIGHUP   Release, then (Orderly) the signal's
//                                   number on QuitFd for the program's own
//                                   way out, or (Die) as a fatal signal
//   stop: SIGTSTP, SIGTTIN, SIGTTOU Suspend; a thread of the guard's settles
//                                   the lines and stops the process with the
//                                   same signal; once it goes on (SIGCONT),
//                                   Resume. Without Suspend: the default stop
//   fatal: every other signal whose
//   default action ends the process
//   (SIGQUIT, SIGILL, SIGABRT,
//   SIGSEGV, SIGUSR1, SIGALRM, ...,
//   the real-time signals)          Release, the paths given to RemoveOnExit
//                                   unlinked, then the process dies of the
//                                   signal as it would have (core dump and
//                                   all); a fault (SIGSEGV, SIGBUS, SIGILL,
//                                   SIGFPE from the kernel) happens again
//                                   with the action it had before the guard,
//                                   so a sanitizer's handler still reports
//   SIGPIPE                         ignored: a write to a closed pipe (standard
//                                   error piped into a program that has gone)
//                                   fails with EPIPE instead of ending the
//                                   program before it has released its lines
//   exit() from anywhere (Qt on     an exit handler: Release, the paths
//   losing its X display)           unlinked
//
// A signal that is ignored when the guard is installed (nohup's SIGHUP, the
// SIGINT of a background job without job control) stays ignored. SIGKILL
// cannot be caught: what it leaves is the kernel's doing (a serial port's
// DTR and RTS fall as the last handle closes, a parallel port keeps its last
// bytes).
//
// Threads: the guard is made and destroyed on the main thread, one at a
// time, before the engine starts and after it has stopped. The handlers run
// on any thread; RemoveOnExit and KeepOnExit from any thread.
#pragma once

#include <thread>

#include "core/exit_actions.h"

class ExitGuard {
 public:
  enum class Quit {
    Orderly,  // the quit signals are handed to the program through QuitFd
    Die,      // the quit signals are fatal: the program has nothing to tidy
  };
  static constexpr int CleanupPaths = 4;

  ExitGuard(const ExitActions& actions, Quit quit);
  // Puts back every disposition it replaced and ends its thread. The exit
  // handler stays registered (it cannot be removed) and does nothing more.
  ~ExitGuard();
  ExitGuard(const ExitGuard&) = delete;
  ExitGuard& operator=(const ExitGuard&) = delete;

  // Orderly: readable once a quit signal has come; each byte read is one
  // signal's number. Non-blocking. -1 with Die.
  int QuitFd() const { return quitPipe_[0]; }
  // The number of the next quit signal waiting on QuitFd, or 0.
  int TakeQuitSignal() const;

  // Unlinks path on a fatal signal or an exit() that ends the program
  // before it can tidy up (a file being written, not yet in place). Returns
  // a handle for KeepOnExit, or -1 when the path is too long or every slot
  // is taken. Any thread.
  static int RemoveOnExit(const char* path) noexcept;
  // Forgets the path again (it has been renamed into place or removed).
  static void KeepOnExit(int handle) noexcept;

 private:
  void RunStops();

  int quitPipe_[2] = {-1, -1};
  int stopPipe_[2] = {-1, -1};  // stop handler -> the guard's thread
  std::thread stopThread_;
  bool ownStack_ = false;  // the alternate signal stack is ours
};
