/*
 * Keeps line changes in a ring that overwrites its oldest entry and, once a log is open, also
 * writes each as a line of text. Append fills the ring first, so a failed write loses nothing
 * there.
 */
#include "devices/line_record.h"

#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>

LineRecord::~LineRecord() {
  if (fd_ >= 0) ::close(fd_);
}

int LineRecord::OpenLog(const std::string& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return errno;
  // The earlier log is closed only once the new one is open, so a failed open leaves it in use.
  if (fd_ >= 0) ::close(fd_);
  fd_ = fd;
  return 0;
}

std::int64_t LineRecord::NowUs() noexcept {
  timespec ts{};
  ::clock_gettime(CLOCK_MONOTONIC, &ts);
  return std::int64_t{ts.tv_sec} * 1000000 + ts.tv_nsec / 1000;
}

void LineRecord::Append(const char* line, int value) noexcept {
  const LineChange change{NowUs(), line, value};
  ring_[total_ % Capacity] = change;
  ++total_;
  if (fd_ < 0) return;
  // std::to_chars neither allocates nor consults the locale, so this stays
  // async-signal-safe.
  char text[64];
  char* p = std::to_chars(text, text + 24, change.TimeUs).ptr;
  *p++ = ',';
  const std::size_t n = std::min<std::size_t>(std::strlen(line), 16);
  std::memcpy(p, line, n);
  p += n;
  *p++ = ',';
  p = std::to_chars(p, text + sizeof text - 1, value).ptr;
  *p++ = '\n';
  // A signal handler may have interrupted code that is about to read errno.
  const int saved = errno;
  // A log that cannot be written must not disturb keying.
  [[maybe_unused]] const ssize_t written = ::write(fd_, text, static_cast<std::size_t>(p - text));
  errno = saved;
}

std::vector<LineChange> LineRecord::Changes() const {
  std::vector<LineChange> out;
  // After 5000 changes first is 904, so slots 904 to 4095 are read, then 0 to 903.
  const std::uint64_t first = total_ > Capacity ? total_ - Capacity : 0;
  out.reserve(static_cast<std::size_t>(total_ - first));
  for (std::uint64_t i = first; i < total_; ++i) out.push_back(ring_[i % Capacity]);
  return out;
}
