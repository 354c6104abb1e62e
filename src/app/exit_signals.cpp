#include "app/exit_signals.h"

#include <fcntl.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>

#include "keyer/keyer_control.h"

namespace {

constexpr int QuitSignalList[] = {SIGINT, SIGTERM, SIGHUP};
constexpr int CrashSignalList[] = {SIGSEGV, SIGABRT, SIGBUS, SIGFPE};

volatile std::sig_atomic_t quitPipeWrite = -1;

void OnQuitSignal(int signalNumber) {
  const int savedErrno = errno;
  const unsigned char byte = static_cast<unsigned char>(signalNumber);
  // A full pipe already holds a request to quit; dropping this one is fine.
  [[maybe_unused]] const ssize_t written = write(quitPipeWrite, &byte, 1);
  errno = savedErrno;
}

void OnCrashSignal(int signalNumber) {
  KeyerEmergencyRelease();
  // SA_RESETHAND has put the default action back, and SA_NODEFER leaves the
  // signal unblocked: raising it again ends the process as the crash would
  // have, with its core dump.
  raise(signalNumber);
}

void SetHandler(int signalNumber, void (*handler)(int), int flags) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = flags;
  sigaction(signalNumber, &action, nullptr);
}

}  // namespace

QuitSignals::QuitSignals(QObject* parent) : QObject(parent) {
  if (pipe2(pipe_, O_CLOEXEC | O_NONBLOCK) != 0) {
    std::fprintf(stderr, "tavok: cannot watch for SIGINT, SIGTERM and SIGHUP: pipe2: %s\n",
                 std::strerror(errno));
    return;
  }
  quitPipeWrite = pipe_[1];
  notifier_ = new QSocketNotifier(pipe_[0], QSocketNotifier::Read, this);
  connect(notifier_, &QSocketNotifier::activated, this, &QuitSignals::Drain);
  for (int s : QuitSignalList) SetHandler(s, OnQuitSignal, SA_RESTART);
}

QuitSignals::~QuitSignals() {
  for (int s : QuitSignalList) SetHandler(s, SIG_DFL, 0);
  quitPipeWrite = -1;
  for (int fd : pipe_) {
    if (fd >= 0) close(fd);
  }
}

void QuitSignals::Drain() {
  unsigned char byte = 0;
  while (read(pipe_[0], &byte, 1) == 1) emit Received(byte);
}

void InstallCrashRelease() {
  for (int s : CrashSignalList) SetHandler(s, OnCrashSignal, SA_RESETHAND | SA_NODEFER);
}
