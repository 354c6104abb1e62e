// An LD_PRELOAD library that gives a program a serial port that is not
// there, so a keyer can key its modem lines with no hardware and every
// change is timed the same way whichever program makes it. bench/daemon_bench
// loads it into tavokd and into cwdaemon.
//
//   TAVOK_SHIM_TTY   the port's path, matched exactly by open(); it is never
//                    opened for real (the descriptor is an eventfd) and need
//                    not exist. Unset: the library passes everything through.
//   TAVOK_SHIM_LOG   every change of DTR or RTS appended as one line
//                    "time_ns,line,value" (CLOCK_MONOTONIC; line dtr or rts;
//                    value 0 or 1). The file is mapped, not written: a
//                    change costs the program a few stores, not a system
//                    call, so that what a bench measures of it is the
//                    program's own. It is LogBytes long, its lines followed
//                    by zero bytes; a reader takes the lines up to the first
//                    zero byte (a line with one in it is still being written).
//   TAVOK_SHIM_NO_WAIT  when set, TIOCMIWAIT fails with EINVAL, as on a
//                    driver without it (cp210x, ptys); otherwise it waits
//                    for a signal, as the kernel's does for a line that never
//                    changes (the paddle stays open).
//
// On that descriptor: TIOCMGET, TIOCMSET, TIOCMBIS, TIOCMBIC, TIOCGICOUNT
// and TIOCMIWAIT; fstat() says it is a character device, isatty() yes,
// tcgetattr()/tcsetattr() succeed. CTS, DSR, DCD and RI always read open.
// Closing the last descriptor drops DTR and RTS, as the tty's hupcl does.
//
// And for every program it is loaded into: an IPv4 or IPv6 bind() to the
// wildcard address binds to loopback instead, so a daemon that listens on
// every interface (cwdaemon does) listens on 127.0.0.1 only.
//
// Threads: any. The ioctls are async-signal-safe (atomics and stores to the
// mapped log), as a keyer releasing its lines from a signal handler needs
// them to be.
#include <dlfcn.h>
#include <fcntl.h>
#include <linux/serial.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstdarg>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

using OpenFn = int (*)(const char*, int, ...);
using OpenatFn = int (*)(int, const char*, int, ...);
using Open2Fn = int (*)(const char*, int);
using IoctlFn = int (*)(int, unsigned long, ...);
using CloseFn = int (*)(int);
using FstatFn = int (*)(int, struct stat*);
using Fstat64Fn = int (*)(int, struct stat64*);
using FxstatFn = int (*)(int, int, struct stat*);
using Fxstat64Fn = int (*)(int, int, struct stat64*);
using BindFn = int (*)(int, const sockaddr*, socklen_t);
using TcgetattrFn = int (*)(int, termios*);
using TcsetattrFn = int (*)(int, int, const termios*);
using IsattyFn = int (*)(int);

struct Real {
  OpenFn Open, Open64;
  OpenatFn Openat, Openat64;
  Open2Fn Open2, Open64_2;
  IoctlFn Ioctl;
  CloseFn Close;
  FstatFn Fstat;
  Fstat64Fn Fstat64;
  FxstatFn Fxstat;
  Fxstat64Fn Fxstat64;
  BindFn Bind;
  TcgetattrFn Tcgetattr;
  TcsetattrFn Tcsetattr;
  IsattyFn Isatty;
};
Real real{};

template <class Fn>
Fn Next(const char* name) {
  return reinterpret_cast<Fn>(dlsym(RTLD_NEXT, name));
}

// The port: the path, the descriptors open on it, its output lines.
constexpr int MaxDescriptors = 16;
char portPath[4096];
bool portOn = false;
bool noWait = false;
// The mapped log and the offset of its next line.
constexpr std::size_t LogBytes = 16 << 20;
char* logMap = nullptr;
std::atomic<std::size_t> logEnd{0};
std::atomic<int> descriptors[MaxDescriptors];
std::atomic<int> outputLines{0};  // TIOCM_DTR | TIOCM_RTS

void ResolveReal() {
  real.Open = Next<OpenFn>("open");
  real.Open64 = Next<OpenFn>("open64");
  real.Openat = Next<OpenatFn>("openat");
  real.Openat64 = Next<OpenatFn>("openat64");
  real.Open2 = Next<Open2Fn>("__open_2");
  real.Open64_2 = Next<Open2Fn>("__open64_2");
  real.Ioctl = Next<IoctlFn>("ioctl");
  real.Close = Next<CloseFn>("close");
  real.Fstat = Next<FstatFn>("fstat");
  real.Fstat64 = Next<Fstat64Fn>("fstat64");
  real.Fxstat = Next<FxstatFn>("__fxstat");
  real.Fxstat64 = Next<Fxstat64Fn>("__fxstat64");
  real.Bind = Next<BindFn>("bind");
  real.Tcgetattr = Next<TcgetattrFn>("tcgetattr");
  real.Tcsetattr = Next<TcsetattrFn>("tcsetattr");
  real.Isatty = Next<IsattyFn>("isatty");
}

// Maps the log, LogBytes long, and goes on after the lines already in it.
void OpenLog(const char* path) {
  const int fd = real.Open(path, O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return;
  struct stat st {};
  if (fstat(fd, &st) == 0 && st.st_size < static_cast<off_t>(LogBytes) &&
      ftruncate(fd, static_cast<off_t>(LogBytes)) != 0) {
    real.Close(fd);
    return;
  }
  void* map = mmap(nullptr, LogBytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  real.Close(fd);
  if (map == MAP_FAILED) return;
  logMap = static_cast<char*>(map);
  logEnd.store(strnlen(logMap, LogBytes), std::memory_order_relaxed);
}

// Runs before the program's main(), while it has one thread.
__attribute__((constructor)) void Init() {
  ResolveReal();
  for (std::atomic<int>& d : descriptors) d.store(-1, std::memory_order_relaxed);
  const char* path = std::getenv("TAVOK_SHIM_TTY");
  if (path == nullptr || *path == '\0' || std::strlen(path) >= sizeof portPath) return;
  std::strcpy(portPath, path);
  portOn = true;
  noWait = std::getenv("TAVOK_SHIM_NO_WAIT") != nullptr;
  const char* log = std::getenv("TAVOK_SHIM_LOG");
  if (log != nullptr && *log != '\0' && real.Open != nullptr) OpenLog(log);
}

bool IsPort(const char* path) {
  return portOn && path != nullptr && std::strcmp(path, portPath) == 0;
}

bool IsPortFd(int fd) {
  if (!portOn || fd < 0) return false;
  for (const std::atomic<int>& d : descriptors)
    if (d.load(std::memory_order_acquire) == fd) return true;
  return false;
}

int OpenPort() {
  const int fd = eventfd(0, EFD_CLOEXEC);
  if (fd < 0) return -1;
  for (std::atomic<int>& d : descriptors) {
    int free = -1;
    if (d.compare_exchange_strong(free, fd, std::memory_order_acq_rel)) return fd;
  }
  real.Close(fd);
  errno = EMFILE;
  return -1;
}

void Log(const char* line, int value) {
  if (logMap == nullptr) return;
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  const std::int64_t ns = std::int64_t{ts.tv_sec} * 1'000'000'000 + ts.tv_nsec;
  char text[48];
  char* p = std::to_chars(text, text + 24, ns).ptr;
  *p++ = ',';
  for (const char* c = line; *c != '\0'; ++c) *p++ = *c;
  *p++ = ',';
  *p++ = value != 0 ? '1' : '0';
  const auto length = static_cast<std::size_t>(p - text);
  const std::size_t at = logEnd.fetch_add(length + 1, std::memory_order_relaxed);
  if (at + length + 1 > LogBytes) return;  // full: a reader finds the lines missing
  std::memcpy(logMap + at, text, length);
  // The newline last: a reader that sees it sees the whole line.
  std::atomic_ref<char>(logMap[at + length]).store('\n', std::memory_order_release);
}

// Sets the output lines to next and logs each that changed. Concurrent
// callers each log the changes they made.
void SetLines(int (*change)(int, int), int bits) {
  int before = outputLines.load(std::memory_order_relaxed);
  int after = 0;
  do {
    after = change(before, bits) & (TIOCM_DTR | TIOCM_RTS);
  } while (!outputLines.compare_exchange_weak(before, after, std::memory_order_acq_rel));
  const int changed = before ^ after;
  if (changed & TIOCM_DTR) Log("dtr", after & TIOCM_DTR);
  if (changed & TIOCM_RTS) Log("rts", after & TIOCM_RTS);
}

int PortIoctl(unsigned long request, void* arg) {
  switch (request) {
    case TIOCMGET:
      *static_cast<int*>(arg) = outputLines.load(std::memory_order_acquire);
      return 0;
    case TIOCMSET:
      SetLines([](int, int bits) { return bits; }, *static_cast<const int*>(arg));
      return 0;
    case TIOCMBIS:
      SetLines([](int lines, int bits) { return lines | bits; }, *static_cast<const int*>(arg));
      return 0;
    case TIOCMBIC:
      SetLines([](int lines, int bits) { return lines & ~bits; }, *static_cast<const int*>(arg));
      return 0;
    case TIOCGICOUNT:
      std::memset(arg, 0, sizeof(serial_icounter_struct));
      return 0;
    case TIOCMIWAIT:
      if (noWait) {
        errno = EINVAL;
        return -1;
      }
      // The input lines never change: only a signal ends the wait, as it
      // ends the kernel's.
      pause();
      errno = EINTR;
      return -1;
    case TCFLSH:
    case TIOCEXCL:
    case TIOCNXCL:
      return 0;
    default:
      errno = ENOTTY;
      return -1;
  }
}

void MarkCharacterDevice(mode_t& mode, dev_t& rdev) {
  mode = S_IFCHR | 0660;
  rdev = makedev(188, 0);  // a USB serial adapter's major number
}

int ClosePort(int fd) {
  bool last = true;
  for (std::atomic<int>& d : descriptors) {
    int mine = fd;
    if (d.compare_exchange_strong(mine, -1, std::memory_order_acq_rel)) continue;
    if (d.load(std::memory_order_acquire) >= 0) last = false;
  }
  if (last) SetLines([](int, int) { return 0; }, 0);
  return real.Close(fd);
}

mode_t ModeArgument(int flags, va_list args) {
  return (flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE ? va_arg(args, mode_t) : 0;
}

}  // namespace

extern "C" {

int open(const char* path, int flags, ...) {
  if (IsPort(path)) return OpenPort();
  va_list args;
  va_start(args, flags);
  const mode_t mode = ModeArgument(flags, args);
  va_end(args);
  return real.Open(path, flags, mode);
}

int open64(const char* path, int flags, ...) {
  if (IsPort(path)) return OpenPort();
  va_list args;
  va_start(args, flags);
  const mode_t mode = ModeArgument(flags, args);
  va_end(args);
  return real.Open64(path, flags, mode);
}

int openat(int dir, const char* path, int flags, ...) {
  if (IsPort(path)) return OpenPort();
  va_list args;
  va_start(args, flags);
  const mode_t mode = ModeArgument(flags, args);
  va_end(args);
  return real.Openat(dir, path, flags, mode);
}

int openat64(int dir, const char* path, int flags, ...) {
  if (IsPort(path)) return OpenPort();
  va_list args;
  va_start(args, flags);
  const mode_t mode = ModeArgument(flags, args);
  va_end(args);
  return real.Openat64(dir, path, flags, mode);
}

int __open_2(const char* path, int flags) {
  if (IsPort(path)) return OpenPort();
  return real.Open2(path, flags);
}

int __open64_2(const char* path, int flags) {
  if (IsPort(path)) return OpenPort();
  return real.Open64_2(path, flags);
}

int ioctl(int fd, unsigned long request, ...) {
  va_list args;
  va_start(args, request);
  void* arg = va_arg(args, void*);
  va_end(args);
  if (IsPortFd(fd)) return PortIoctl(request, arg);
  return real.Ioctl(fd, request, arg);
}

int close(int fd) {
  if (IsPortFd(fd)) return ClosePort(fd);
  return real.Close(fd);
}

int fstat(int fd, struct stat* st) {
  const int r = real.Fstat(fd, st);
  if (r == 0 && IsPortFd(fd)) MarkCharacterDevice(st->st_mode, st->st_rdev);
  return r;
}

int fstat64(int fd, struct stat64* st) {
  const int r = real.Fstat64(fd, st);
  if (r == 0 && IsPortFd(fd)) MarkCharacterDevice(st->st_mode, st->st_rdev);
  return r;
}

int __fxstat(int version, int fd, struct stat* st) {
  const int r = real.Fxstat(version, fd, st);
  if (r == 0 && IsPortFd(fd)) MarkCharacterDevice(st->st_mode, st->st_rdev);
  return r;
}

int __fxstat64(int version, int fd, struct stat64* st) {
  const int r = real.Fxstat64(version, fd, st);
  if (r == 0 && IsPortFd(fd)) MarkCharacterDevice(st->st_mode, st->st_rdev);
  return r;
}

int isatty(int fd) {
  if (IsPortFd(fd)) return 1;
  return real.Isatty(fd);
}

int tcgetattr(int fd, termios* t) {
  if (!IsPortFd(fd)) return real.Tcgetattr(fd, t);
  std::memset(t, 0, sizeof *t);
  t->c_cflag = B9600 | CS8 | CREAD | CLOCAL | HUPCL;
  return 0;
}

int tcsetattr(int fd, int actions, const termios* t) {
  if (!IsPortFd(fd)) return real.Tcsetattr(fd, actions, t);
  return 0;
}

int bind(int fd, const sockaddr* address, socklen_t length) {
  if (address != nullptr && address->sa_family == AF_INET && length >= sizeof(sockaddr_in)) {
    sockaddr_in local;
    std::memcpy(&local, address, sizeof local);
    if (local.sin_addr.s_addr == htonl(INADDR_ANY)) {
      local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      return real.Bind(fd, reinterpret_cast<const sockaddr*>(&local), sizeof local);
    }
  } else if (address != nullptr && address->sa_family == AF_INET6 &&
             length >= sizeof(sockaddr_in6)) {
    sockaddr_in6 local;
    std::memcpy(&local, address, sizeof local);
    if (std::memcmp(&local.sin6_addr, &in6addr_any, sizeof in6addr_any) == 0) {
      local.sin6_addr = in6addr_loopback;
      return real.Bind(fd, reinterpret_cast<const sockaddr*>(&local), sizeof local);
    }
  }
  return real.Bind(fd, address, length);
}

}  // extern "C"
