#include "platform/staged_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {
std::atomic<unsigned> counter{0};
}

std::string StagedFile::Failure(const char* what, int err) const {
  return std::string("cannot ") + what + " \"" + target_ + "\": " + std::strerror(err);
}

std::string StagedFile::Open(const std::string& target) {
  Discard();
  target_ = target;
  // O_EXCL with a name of our own instead of mkstemp: the file gets the
  // usual 0666 less umask, as a file created in place would.
  for (int attempt = 0; attempt < 100; ++attempt) {
    char suffix[48];
    std::snprintf(suffix, sizeof suffix, ".tmp-%ld-%u", static_cast<long>(getpid()),
                  counter.fetch_add(1));
    temp_ = target + suffix;
    fd_ = ::open(temp_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd_ >= 0) return "";
    if (errno != EEXIST) break;
  }
  const int err = errno;
  temp_.clear();
  return Failure("create", err);
}

std::string StagedFile::Write(std::string_view data) {
  while (!data.empty()) {
    const ssize_t n = ::write(fd_, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return Failure("write", errno);
    }
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return "";
}

std::string StagedFile::Commit() {
  std::string error;
  if (::fsync(fd_) != 0) error = Failure("write", errno);
  if (::close(fd_) != 0 && error.empty()) error = Failure("write", errno);
  fd_ = -1;
  if (error.empty() && std::rename(temp_.c_str(), target_.c_str()) != 0) {
    error = Failure("write", errno);
  }
  if (!error.empty()) {
    Discard();
    return error;
  }
  temp_.clear();
  return "";
}

void StagedFile::Discard() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  if (!temp_.empty()) ::unlink(temp_.c_str());
  temp_.clear();
}
