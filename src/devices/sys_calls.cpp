/*
 * Forwards calls to the kernel and turns its -1 and errno into one negative return value. The
 * wrappers around system calls save errno, let Result read the fresh value and then put the old
 * one back, so a signal handler using them does not disturb the code it interrupted. Without x86
 * port I/O, stubs keep the class complete.
 */
#include "devices/sys_calls.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>

#if defined(__x86_64__) || defined(__i386__)
#include <sys/io.h>
#define TAVOK_HAVE_PORT_IO 1
#endif

namespace {

// Must run before errno is put back. A failed open with ENOENT (2) comes out as -2.
int Result(int r) {
  return r < 0 ? -errno : r;
}

class KernelCalls final : public SysCalls {
 public:
  int Open(const char* path, int flags) noexcept override {
    const int saved = errno;
    // O_CLOEXEC keeps the descriptor out of programs started later, which would otherwise hold the
    // device open after Close.
    const int r = Result(::open(path, flags | O_CLOEXEC));
    errno = saved;
    return r;
  }
  int Ioctl(int fd, unsigned long request, void* arg) noexcept override {
    const int saved = errno;
    const int r = Result(::ioctl(fd, request, arg));
    errno = saved;
    return r;
  }
  int Close(int fd) noexcept override {
    const int saved = errno;
    const int r = Result(::close(fd));
    errno = saved;
    return r;
  }
  int DeviceNumber(const char* path, unsigned& major, unsigned& minor) noexcept override {
    const int saved = errno;
    struct stat info {};
    int r = Result(::stat(path, &info));
    // r already carries the error code. major and minor are written only on success.
    errno = saved;
    if (r < 0) return r;
    if (!S_ISCHR(info.st_mode)) return -ENODEV;
    major = ::major(info.st_rdev);
    minor = ::minor(info.st_rdev);
    return 0;
  }
#ifdef TAVOK_HAVE_PORT_IO
  int Ioperm(std::uint16_t first, std::uint16_t count, bool on) noexcept override {
    const int saved = errno;
    const int r = Result(::ioperm(first, count, on ? 1 : 0));
    errno = saved;
    return r;
  }
  std::uint8_t Inb(std::uint16_t port) noexcept override {
    return ::inb(port);
  }
  void Outb(std::uint8_t value, std::uint16_t port) noexcept override {
    ::outb(value, port);
  }
#else
  int Ioperm(std::uint16_t, std::uint16_t, bool) noexcept override {
    return -ENOSYS;
  }
  std::uint8_t Inb(std::uint16_t) noexcept override {
    return 0xFF;
  }
  void Outb(std::uint8_t, std::uint16_t) noexcept override {}
#endif
};

}  // namespace

// Built on first use and shared by all callers; it holds no data of its own.
SysCalls& SystemCalls() {
  static KernelCalls calls;
  return calls;
}
