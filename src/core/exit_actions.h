// What a program does with its lines when a signal stops or ends it: the
// hooks the exit guard (platform/exit_guard.h) calls, which the engine fills
// (KeyerExitActions). A hook left null is not called; without Suspend the
// stop signals keep their default action.
#pragma once

struct ExitActions {
  // Async-signal-safe: every line released and held so until the program
  // ends. Called first on every way out.
  void (*Release)() noexcept = nullptr;
  // Async-signal-safe: every line released and held so until Resume. The
  // start of a stop (SIGTSTP).
  void (*Suspend)() noexcept = nullptr;
  // An ordinary thread, after Suspend and before the process stops: the
  // lines released once more, once no write is under way.
  void (*Settle)() = nullptr;
  // An ordinary thread, once the process goes on (SIGCONT).
  void (*Resume)() = nullptr;
};
