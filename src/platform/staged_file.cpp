#include "platform/staged_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/signal_unlink.h"

namespace {
std::atomic<unsigned> counter{0};
}

std::string StagedFile::Failure(const char* what, int err) const {
  return std::string("cannot ") + what + " \"" + target_ + "\": " + std::strerror(err);
}

std::string StagedFile::Open(const std::string& target) {
  Discard();
  target_ = target;
  struct stat st {};
  if (::stat(target.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
    // A pipe or a device (/dev/stdout, a FIFO a reader waits on): renaming a
    // file over it would replace it, so the output goes straight into it.
    fd_ = ::open(target.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
    if (fd_ >= 0) return "";
    return Failure("open", errno);
  }
  // A symbolic link to a file: the file it names is replaced, the link stays.
  destination_ = target;
  if (char* real = ::realpath(target.c_str(), nullptr)) {
    destination_ = real;
    std::free(real);
  }
  // A hidden name beside the target, as the settings file's writer uses.
  // O_EXCL with a name of our own instead of mkstemp: the file gets the
  // usual 0666 less umask, as a file created in place would.
  const std::size_t slash = destination_.rfind('/');
  const std::string folder = slash == std::string::npos ? "" : destination_.substr(0, slash + 1);
  const std::string name = destination_.substr(slash == std::string::npos ? 0 : slash + 1);
  for (int attempt = 0; attempt < 100; ++attempt) {
    temp_ = folder + "." + name + "." + std::to_string(getpid()) + "." +
            std::to_string(counter.fetch_add(1)) + ".tmp";
    // Registered before it exists, so no signal finds it created but unknown.
    signalSlot_ = UnlinkOnSignal::Register(temp_);
    fd_ = ::open(temp_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd_ >= 0) return "";
    const int err = errno;
    UnlinkOnSignal::Forget(signalSlot_);
    signalSlot_ = -1;
    errno = err;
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
  if (temp_.empty()) {  // written straight into a pipe or a device
    if (::close(fd_) != 0) error = Failure("write", errno);
    fd_ = -1;
    return error;
  }
  if (::fsync(fd_) != 0) error = Failure("write", errno);
  if (::close(fd_) != 0 && error.empty()) error = Failure("write", errno);
  fd_ = -1;
  if (error.empty() && std::rename(temp_.c_str(), destination_.c_str()) != 0) {
    error = Failure("write", errno);
  }
  if (!error.empty()) {
    Discard();
    return error;
  }
  UnlinkOnSignal::Forget(signalSlot_);
  signalSlot_ = -1;
  temp_.clear();
  return "";
}

void StagedFile::Discard() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  if (!temp_.empty()) ::unlink(temp_.c_str());
  UnlinkOnSignal::Forget(signalSlot_);
  signalSlot_ = -1;
  temp_.clear();
}
