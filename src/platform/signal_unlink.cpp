#include "platform/signal_unlink.h"

#include <limits.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

namespace {

constexpr int SlotCount = 8;  // a run stages two files at most
struct Slot {
  std::atomic<bool> Armed{false};
  char Path[PATH_MAX];
};
Slot slots[SlotCount];

constexpr int Signals[] = {SIGHUP, SIGINT, SIGPIPE, SIGTERM};
constexpr int SignalCount = sizeof Signals / sizeof Signals[0];
struct sigaction previous[SignalCount];
bool installed[SignalCount];

void OnSignal(int sig) {
  const int savedErrno = errno;
  for (Slot& s : slots) {
    if (s.Armed.load(std::memory_order_acquire)) ::unlink(s.Path);
  }
  // What was there before takes the signal, once this handler returns: by
  // default the process ends of it, with the status a shell expects.
  for (int i = 0; i < SignalCount; ++i) {
    if (Signals[i] == sig) ::sigaction(sig, &previous[i], nullptr);
  }
  ::raise(sig);
  errno = savedErrno;
}

}  // namespace

namespace UnlinkOnSignal {

int Register(const std::string& path) {
  if (path.size() >= PATH_MAX) return -1;
  for (int i = 0; i < SlotCount; ++i) {
    Slot& s = slots[i];
    if (s.Armed.load(std::memory_order_relaxed)) continue;
    std::memcpy(s.Path, path.c_str(), path.size() + 1);
    s.Armed.store(true, std::memory_order_release);
    return i;
  }
  return -1;
}

void Forget(int slot) {
  if (slot >= 0 && slot < SlotCount) slots[slot].Armed.store(false, std::memory_order_release);
}

}  // namespace UnlinkOnSignal

UnlinkOnSignalScope::UnlinkOnSignalScope() {
  for (int i = 0; i < SignalCount; ++i) {
    installed[i] = false;
    if (::sigaction(Signals[i], nullptr, &previous[i]) != 0) continue;
    // An ignored signal stays ignored (nohup, a background job's SIGINT).
    if (previous[i].sa_handler == SIG_IGN && (previous[i].sa_flags & SA_SIGINFO) == 0) continue;
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    for (int s : Signals) sigaddset(&action.sa_mask, s);  // one handler run at a time
    installed[i] = ::sigaction(Signals[i], &action, nullptr) == 0;
  }
}

UnlinkOnSignalScope::~UnlinkOnSignalScope() {
  for (int i = 0; i < SignalCount; ++i) {
    if (installed[i]) ::sigaction(Signals[i], &previous[i], nullptr);
    installed[i] = false;
  }
}
