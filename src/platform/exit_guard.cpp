#include "platform/exit_guard.h"

#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace {

constexpr int QuitSignalList[] = {SIGINT, SIGTERM, SIGHUP};
constexpr int StopSignalList[] = {SIGTSTP, SIGTTIN, SIGTTOU};
// Every other signal whose default action ends the process; the real-time
// signals are added at run time (SIGRTMIN is not a constant).
constexpr int FatalSignalList[] = {SIGQUIT, SIGILL,    SIGTRAP, SIGABRT, SIGBUS,    SIGFPE,
                                   SIGUSR1, SIGSEGV,   SIGUSR2, SIGALRM, SIGSTKFLT, SIGXCPU,
                                   SIGXFSZ, SIGVTALRM, SIGPROF, SIGIO,   SIGPWR,    SIGSYS};
// Room for the fatal handler when the main thread's stack has overflowed.
constexpr std::size_t AltStackBytes = 64 * 1024;

// For the handlers: written before they are installed, then only read, or
// atomic.
ExitActions actions;
std::atomic<bool> guarding{false};
std::atomic<int> quitWrite{-1};
std::atomic<int> stopWrite{-1};
std::atomic<unsigned> continues{0};        // SIGCONTs received
std::atomic<unsigned> continuesAtStop{0};  // as the last stop signal found them
struct sigaction saved[NSIG];
bool replaced[NSIG];
alignas(16) char altStack[AltStackBytes];

struct CleanupPath {
  enum : int { Free, Filling, Armed };
  std::atomic<int> State{Free};
  char Path[PATH_MAX] = {};
};
CleanupPath cleanups[ExitGuard::CleanupPaths];

// A hook called from a handler runs without the engine lock, by design: a
// write under way on another thread may land after it, and the settling
// under the lock that follows (KeyerClose, the stop thread) undoes that.
// ThreadSanitizer is told not to track it.
#if defined(__SANITIZE_THREAD__)
extern "C" void __tsan_ignore_thread_begin();
extern "C" void __tsan_ignore_thread_end();
struct Unlocked {
  Unlocked() { __tsan_ignore_thread_begin(); }
  ~Unlocked() { __tsan_ignore_thread_end(); }
};
#else
struct Unlocked {};
#endif

void ReleaseNow() noexcept {
  [[maybe_unused]] const Unlocked unlocked;
  if (guarding.load() && actions.Release != nullptr) actions.Release();
}

void UnlinkCleanups() noexcept {
  if (!guarding.load()) return;
  for (CleanupPath& c : cleanups) {
    if (c.State.load() == CleanupPath::Armed) unlink(c.Path);
  }
}

void OnQuit(int signalNumber) {
  const int savedErrno = errno;
  ReleaseNow();
  const auto byte = static_cast<unsigned char>(signalNumber);
  // A full pipe already holds a request to quit; dropping this one is fine.
  [[maybe_unused]] const ssize_t written = write(quitWrite.load(), &byte, 1);
  errno = savedErrno;
}

void OnFatal(int signalNumber, siginfo_t* info, void*) {
  ReleaseNow();
  UnlinkCleanups();
  const bool fault = (signalNumber == SIGSEGV || signalNumber == SIGBUS || signalNumber == SIGILL ||
                      signalNumber == SIGFPE) &&
                     info != nullptr && info->si_code > 0;
  if (fault) {
    // A fault the kernel raised happens again as the handler returns, with
    // the action from before the guard: the default (a core dump that shows
    // where it happened) or a handler installed first (a sanitizer's).
    sigaction(signalNumber, &saved[signalNumber], nullptr);
    return;
  }
  // A signal sent (kill, raise, abort) is sent once more with its default
  // action; SA_NODEFER leaves it unblocked, so it arrives before raise
  // returns.
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  sigaction(signalNumber, &action, nullptr);
  raise(signalNumber);
}

void OnStop(int signalNumber) {
  const int savedErrno = errno;
  if (guarding.load() && actions.Suspend != nullptr) {
    [[maybe_unused]] const Unlocked unlocked;
    actions.Suspend();
  }
  continuesAtStop.store(continues.load());
  const auto byte = static_cast<unsigned char>(signalNumber);
  [[maybe_unused]] const ssize_t written = write(stopWrite.load(), &byte, 1);
  errno = savedErrno;
}

void OnContinue(int) {
  continues.fetch_add(1);
}

void AtExit() {
  ReleaseNow();
  UnlinkCleanups();
  // Not a signal handler: the lines can be settled under the engine lock,
  // for a write another thread had under way.
  if (guarding.load() && actions.Settle != nullptr) actions.Settle();
}

// Installs handler (an sa_handler, or an sa_sigaction with SA_SIGINFO) for
// signalNumber unless the signal is ignored, keeping what was there.
void Replace(int signalNumber, void* handler, int flags, bool evenIfIgnored = false) {
  struct sigaction old {};
  sigaction(signalNumber, nullptr, &old);
  const bool ignored = (old.sa_flags & SA_SIGINFO) == 0 && old.sa_handler == SIG_IGN;
  if (ignored && !evenIfIgnored) return;
  struct sigaction action {};
  if (flags & SA_SIGINFO) {
    action.sa_sigaction = reinterpret_cast<void (*)(int, siginfo_t*, void*)>(handler);
  } else {
    action.sa_handler = reinterpret_cast<void (*)(int)>(handler);
  }
  sigemptyset(&action.sa_mask);
  action.sa_flags = flags;
  if (sigaction(signalNumber, &action, &saved[signalNumber]) == 0) replaced[signalNumber] = true;
}

void* Handler(void (*f)(int)) {
  return reinterpret_cast<void*>(f);
}
void* Handler(void (*f)(int, siginfo_t*, void*)) {
  return reinterpret_cast<void*>(f);
}

bool MakePipe(int fds[2], bool readBlocks) {
  if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) return false;
  // The handlers' end never blocks; a thread may wait on the other.
  if (readBlocks) fcntl(fds[0], F_SETFL, fcntl(fds[0], F_GETFL) & ~O_NONBLOCK);
  return true;
}

}  // namespace

ExitGuard::ExitGuard(const ExitActions& exitActions, Quit quit) {
  actions = exitActions;
  if (quit == Quit::Orderly) MakePipe(quitPipe_, false);
  const bool stops = actions.Suspend != nullptr && MakePipe(stopPipe_, true);
  if (stops) stopThread_ = std::thread([this] { RunStops(); });

  stack_t current{};
  if (sigaltstack(nullptr, &current) == 0 && (current.ss_flags & SS_DISABLE) != 0) {
    stack_t own{};
    own.ss_sp = altStack;
    own.ss_size = sizeof altStack;
    ownStack_ = sigaltstack(&own, nullptr) == 0;
  }
  static std::once_flag exitHandler;
  std::call_once(exitHandler, [] { std::atexit(AtExit); });

  quitWrite.store(quitPipe_[1]);
  stopWrite.store(stopPipe_[1]);
  guarding.store(true);

  constexpr int FatalFlags = SA_SIGINFO | SA_RESETHAND | SA_NODEFER | SA_ONSTACK;
  for (int s : QuitSignalList) {
    if (quit == Quit::Orderly) {
      Replace(s, Handler(OnQuit), SA_RESTART);
    } else {
      Replace(s, Handler(OnFatal), FatalFlags);
    }
  }
  if (stops) {
    for (int s : StopSignalList) Replace(s, Handler(OnStop), SA_RESTART);
    Replace(SIGCONT, Handler(OnContinue), SA_RESTART, true);
  }
  for (int s : FatalSignalList) Replace(s, Handler(OnFatal), FatalFlags);
  for (int s = SIGRTMIN; s <= SIGRTMAX; ++s) Replace(s, Handler(OnFatal), FatalFlags);
  Replace(SIGPIPE, reinterpret_cast<void*>(SIG_IGN), 0, true);
}

ExitGuard::~ExitGuard() {
  for (int s = 1; s < NSIG; ++s) {
    if (replaced[s]) sigaction(s, &saved[s], nullptr);
    replaced[s] = false;
  }
  guarding.store(false);
  quitWrite.store(-1);
  stopWrite.store(-1);
  if (stopThread_.joinable()) {
    const unsigned char end = 0;
    [[maybe_unused]] const ssize_t written = write(stopPipe_[1], &end, 1);
    stopThread_.join();
  }
  for (int fd : {quitPipe_[0], quitPipe_[1], stopPipe_[0], stopPipe_[1]}) {
    if (fd >= 0) close(fd);
  }
  if (ownStack_) {
    stack_t off{};
    off.ss_flags = SS_DISABLE;
    sigaltstack(&off, nullptr);
  }
}

int ExitGuard::TakeQuitSignal() const {
  unsigned char byte = 0;
  if (quitPipe_[0] < 0 || read(quitPipe_[0], &byte, 1) != 1) return 0;
  return byte;
}

void ExitGuard::RunStops() {
  for (;;) {
    unsigned char signalNumber = 0;
    const ssize_t got = read(stopPipe_[0], &signalNumber, 1);
    if (got < 0 && errno == EINTR) continue;
    if (got != 1 || signalNumber == 0) return;
    if (actions.Settle != nullptr) actions.Settle();
    // A SIGCONT since the stop signal has undone it already: stopping now
    // would stop the process for good.
    if (continues.load() == continuesAtStop.load()) {
      struct sigaction stop {
      }, mine{};
      stop.sa_handler = SIG_DFL;
      sigemptyset(&stop.sa_mask);
      sigaction(signalNumber, &stop, &mine);
      // Stops the whole process with the signal the shell expects to see;
      // returns once it goes on. In an orphaned process group the kernel
      // drops the signal, as it would have without the guard.
      raise(signalNumber);
      sigaction(signalNumber, &mine, nullptr);
    }
    if (actions.Resume != nullptr) actions.Resume();
  }
}

int ExitGuard::RemoveOnExit(const char* path) noexcept {
  const std::size_t length = std::strlen(path);
  if (length >= PATH_MAX) return -1;
  for (int i = 0; i < CleanupPaths; ++i) {
    int expected = CleanupPath::Free;
    if (!cleanups[i].State.compare_exchange_strong(expected, CleanupPath::Filling)) continue;
    std::memcpy(cleanups[i].Path, path, length + 1);
    cleanups[i].State.store(CleanupPath::Armed);
    return i;
  }
  return -1;
}

void ExitGuard::KeepOnExit(int handle) noexcept {
  if (handle >= 0 && handle < CleanupPaths) cleanups[handle].State.store(CleanupPath::Free);
}
