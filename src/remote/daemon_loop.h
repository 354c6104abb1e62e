// The headless daemon's main thread: it waits while the network server keys
// the engine, carries out on its own thread what the server hands over (a
// change of keying device) and what the devices report (a failure), and
// returns when a client sends ESC 5 or the process gets SIGINT, SIGTERM or
// SIGHUP, so the caller can stop the server and release the lines with
// KeyerClose.
//
// It sleeps in poll() until there is work: a request from the server, a quit
// signal, the watched descriptor (the devices' event descriptor), or the
// watch's own time when one is due. At rest it never wakes.
//
// The signals are the exit guard's (platform/exit_guard.h): a quit signal
// releases the lines at once and then ends Run; every other way out
// releases them and ends the process as it would have; a stop (Ctrl+Z)
// releases them while the process is stopped.
//
// Threads: Run and the signal set-up on the main thread; SelectDevice and
// ExitRequested on the server's thread; the handlers in any thread.
#pragma once

#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "platform/exit_guard.h"
#include "remote/remote_session.h"

class DaemonLoop final : public RemoteHost {
 public:
  enum class End { Exit, Signal };

  // Something beside the server that Run looks after: Due runs on Run's
  // thread when Fd is readable, or when NextDueMs (asked before each wait)
  // has passed. Fd -1: none; NextDueMs empty or -1: no time of its own.
  struct Watch {
    int Fd = -1;
    std::function<void()> Due;
    std::function<int()> NextDueMs;
  };

  DaemonLoop();
  // Puts back the signal handlers it replaced.
  ~DaemonLoop() override;
  DaemonLoop(const DaemonLoop&) = delete;
  DaemonLoop& operator=(const DaemonLoop&) = delete;

  // Installs the exit guard. One loop at a time.
  void InstallSignalHandlers();

  // Waits for the end; hands each device request to onDevice first, in
  // order, and looks after watch.
  End Run(const std::function<void(const std::string& device)>& onDevice, const Watch& watch);
  End Run(const std::function<void(const std::string& device)>& onDevice) {
    return Run(onDevice, Watch());
  }
  // The signal that ended Run, or 0.
  int Signal() const { return signal_; }

  void SelectDevice(const std::string& name) override;
  void ExitRequested() override;

 private:
  void Wake();

  int wakeFd_ = -1;  // eventfd: the server wakes Run
  std::mutex mutex_;
  std::deque<std::string> devices_;
  bool exit_ = false;
  int signal_ = 0;
  std::optional<ExitGuard> guard_;
};
