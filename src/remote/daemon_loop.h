// The headless daemon's main thread: it waits while the network server keys
// the engine, carries out on its own thread what the server hands over (a
// change of keying device), and returns when a client sends ESC 5 or the
// process gets SIGINT, SIGTERM or SIGHUP, so the caller can stop the server
// and release the lines with KeyerClose.
//
// A crash signal (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT) cannot wait for
// that: its handler releases the key and PTT lines and silences the tone
// (KeyerEmergencyRelease), then the process dies of the signal as it would
// have.
//
// Threads: Run and the signal set-up on the main thread; SelectDevice and
// ExitRequested on the server's thread; the handlers in any thread.
#pragma once

#include <deque>
#include <functional>
#include <mutex>
#include <string>

#include "remote/remote_session.h"

class DaemonLoop final : public RemoteHost {
 public:
  enum class End { Exit, Signal };

  DaemonLoop();
  // Puts back the signal handlers it replaced.
  ~DaemonLoop() override;
  DaemonLoop(const DaemonLoop&) = delete;
  DaemonLoop& operator=(const DaemonLoop&) = delete;

  // Installs the handlers for the quit and crash signals. One loop at a time.
  void InstallSignalHandlers();

  // Waits for the end; hands each device request to onDevice first, in
  // order, and calls periodic every periodMs while it waits (when given).
  End Run(const std::function<void(const std::string& device)>& onDevice,
          const std::function<void()>& periodic = {}, int periodMs = 250);
  // The signal that ended Run, or 0.
  int Signal() const { return signal_; }

  void SelectDevice(const std::string& name) override;
  void ExitRequested() override;

 private:
  void Wake();

  int wakeFd_ = -1;  // eventfd: the server and the quit signals wake Run
  std::mutex mutex_;
  std::deque<std::string> devices_;
  bool exit_ = false;
  int signal_ = 0;
  bool handlersInstalled_ = false;
};
