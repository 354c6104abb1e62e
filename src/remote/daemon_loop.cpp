/*
 * Run sleeps in poll() on three descriptors: the eventfd the server's thread writes to, the exit
 * guard's and the watched one. SelectDevice and ExitRequested store their request under mutex_
 * before they write to the eventfd, so the pass that follows a wake finds it.
 */
#include "remote/daemon_loop.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "keyer/keyer_control.h"

DaemonLoop::DaemonLoop() : wakeFd_(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}

DaemonLoop::~DaemonLoop() {
  guard_.reset();
  if (wakeFd_ >= 0) close(wakeFd_);
}

void DaemonLoop::InstallSignalHandlers() {
  guard_.emplace(KeyerExitActions(), ExitGuard::Quit::Orderly);
}

DaemonLoop::End DaemonLoop::Run(const std::function<void(const std::string&)>& onDevice,
                                const Watch& watch) {
  for (;;) {
    std::deque<std::string> devices;
    bool exit;
    {
      std::lock_guard lock(mutex_);
      // Swapped out under the lock so that onDevice runs without it, and the server's thread can
      // queue more meanwhile.
      devices.swap(devices_);
      exit = exit_;
    }
    for (const std::string& d : devices) onDevice(d);
    if (guard_) {
      if (const int sig = guard_->TakeQuitSignal(); sig != 0) {
        signal_ = sig;
        return End::Signal;
      }
    }
    if (exit) return End::Exit;

    // poll() ignores a negative descriptor, so an absent guard or watch still holds its place and
    // fds[2] is the watch's either way.
    pollfd fds[3] = {{wakeFd_, POLLIN, 0},
                     {guard_ ? guard_->QuitFd() : -1, POLLIN, 0},
                     {watch.Due ? watch.Fd : -1, POLLIN, 0}};
    const int timeoutMs = watch.Due && watch.NextDueMs ? watch.NextDueMs() : -1;
    const int n = poll(fds, 3, timeoutMs < 0 ? -1 : timeoutMs);
    if (n < 0) continue;  // EINTR: a signal; the loop looks at it above
    if (fds[0].revents & POLLIN) {
      std::uint64_t count;
      [[maybe_unused]] const ssize_t r = read(wakeFd_, &count, sizeof(count));
    }
    // n is 0 only after a timeout from NextDueMs, which is asked only when Due is set.
    if (n == 0 || (fds[2].revents & POLLIN)) watch.Due();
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
