#include "remote/daemon_loop.h"

#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>

#include "keyer/keyer_control.h"

namespace {

constexpr std::array QuitSignals = {SIGINT, SIGTERM, SIGHUP};
constexpr std::array CrashSignals = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};

// For the handlers: async-signal-safe state only.
std::atomic<int> signalWakeFd{-1};
std::atomic<int> quitSignal{0};
struct sigaction savedActions[NSIG];

void OnQuit(int sig) {
  const int saved = errno;
  quitSignal.store(sig);
  const std::uint64_t one = 1;
  [[maybe_unused]] const ssize_t w = write(signalWakeFd.load(), &one, sizeof(one));
  errno = saved;
}

void OnCrash(int sig) {
  KeyerEmergencyRelease();
  signal(sig, SIG_DFL);
  raise(sig);
}

void Install(int sig, void (*handler)(int)) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  // A crash handler runs once: the default action follows it.
  action.sa_flags = handler == OnCrash ? SA_RESETHAND : SA_RESTART;
  sigaction(sig, &action, &savedActions[sig]);
}

}  // namespace

DaemonLoop::DaemonLoop() : wakeFd_(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}

DaemonLoop::~DaemonLoop() {
  if (handlersInstalled_) {
    for (int sig : QuitSignals) sigaction(sig, &savedActions[sig], nullptr);
    for (int sig : CrashSignals) sigaction(sig, &savedActions[sig], nullptr);
    signalWakeFd.store(-1);
  }
  if (wakeFd_ >= 0) close(wakeFd_);
}

void DaemonLoop::InstallSignalHandlers() {
  signalWakeFd.store(wakeFd_);
  quitSignal.store(0);
  for (int sig : QuitSignals) Install(sig, OnQuit);
  for (int sig : CrashSignals) Install(sig, OnCrash);
  handlersInstalled_ = true;
}

DaemonLoop::End DaemonLoop::Run(const std::function<void(const std::string&)>& onDevice,
                                const std::function<void()>& periodic, int periodMs) {
  for (;;) {
    std::deque<std::string> devices;
    bool exit;
    {
      std::lock_guard lock(mutex_);
      devices.swap(devices_);
      exit = exit_;
    }
    for (const std::string& d : devices) onDevice(d);
    if (const int sig = quitSignal.load(); sig != 0 && handlersInstalled_) {
      signal_ = sig;
      return End::Signal;
    }
    if (exit) return End::Exit;
    pollfd p{wakeFd_, POLLIN, 0};
    const int n = poll(&p, 1, periodic ? periodMs : -1);
    if (n > 0) {
      std::uint64_t count;
      [[maybe_unused]] const ssize_t r = read(wakeFd_, &count, sizeof(count));
    } else if (n == 0) {
      periodic();
    }
  }
}

void DaemonLoop::SelectDevice(const std::string& name) {
  {
    std::lock_guard lock(mutex_);
    devices_.push_back(name);
  }
  Wake();
}

void DaemonLoop::ExitRequested() {
  {
    std::lock_guard lock(mutex_);
    exit_ = true;
  }
  Wake();
}

void DaemonLoop::Wake() {
  const std::uint64_t one = 1;
  [[maybe_unused]] const ssize_t w = write(wakeFd_, &one, sizeof(one));
}
