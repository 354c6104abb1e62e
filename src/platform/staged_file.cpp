#include "platform/staged_file.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

#include "platform/exit_guard.h"

namespace {

std::atomic<unsigned> counter{0};

struct FolderAndName {
  std::string Folder;  // with its trailing '/', or empty for the current folder
  std::string Name;
};

FolderAndName Split(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return {"", path};
  return {path.substr(0, slash + 1), path.substr(slash + 1)};
}

bool AllDigits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// The writer's process id in a temporary name ".NAME.PID.N.tmp", or 0 when
// the entry is no temporary file of NAME.
pid_t WriterOf(std::string_view entry, std::string_view name) {
  const std::string_view suffix = ".tmp";
  if (entry.size() < name.size() + 2 + suffix.size() || entry[0] != '.' ||
      entry.substr(1, name.size()) != name || entry[name.size() + 1] != '.' ||
      !entry.ends_with(suffix)) {
    return 0;
  }
  const std::string_view middle =
      entry.substr(name.size() + 2, entry.size() - name.size() - 2 - suffix.size());
  const std::size_t dot = middle.find('.');
  if (dot == std::string_view::npos || !AllDigits(middle.substr(0, dot)) ||
      !AllDigits(middle.substr(dot + 1)) || dot > 9) {
    return 0;
  }
  return static_cast<pid_t>(std::strtol(std::string(middle.substr(0, dot)).c_str(), nullptr, 10));
}

void RemoveStaleIn(const FolderAndName& where, std::vector<std::string>& removed) {
  std::error_code error;
  const std::filesystem::path folder = where.Folder.empty() ? "." : where.Folder;
  for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end;
       it.increment(error)) {
    const std::string entry = it->path().filename().string();
    const pid_t writer = WriterOf(entry, where.Name);
    // ESRCH: no such process. EPERM means another user's live process.
    if (writer <= 0 || ::kill(writer, 0) == 0 || errno != ESRCH) continue;
    const std::string path = where.Folder + entry;
    if (::unlink(path.c_str()) == 0) removed.push_back(path);
  }
}

}  // namespace

int StagedFileOps::OpenTemp(const std::string& path) {
  return ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
}
ssize_t StagedFileOps::Write(int fd, const void* data, std::size_t size) {
  return ::write(fd, data, size);
}
int StagedFileOps::Sync(int fd) {
  return ::fsync(fd);
}
int StagedFileOps::Rename(const std::string& from, const std::string& to) {
  return ::rename(from.c_str(), to.c_str());
}

StagedFile::StagedFile(StagedFileOps* ops) : ops_(ops != nullptr ? ops : &defaultOps_) {}

std::string StagedFile::Failure(const char* what, int err) {
  errno_ = err;
  return std::string("cannot ") + what + " \"" + target_ + "\": " + std::strerror(err);
}

std::string StagedFile::Open(const std::string& target) {
  Discard();
  errno_ = 0;
  target_ = target;
  struct stat st {};
  const bool exists = ::stat(target.c_str(), &st) == 0;
  if (exists && !S_ISREG(st.st_mode)) {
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
  // A hidden name beside the target, with our process id so a later start
  // can tell a dead writer's leftovers from a live one's. O_EXCL with a name
  // of our own instead of mkstemp: the file gets the usual 0666 less umask,
  // as a file created in place would.
  const FolderAndName where = Split(destination_);
  int err = 0;
  for (int attempt = 0; attempt < 100; ++attempt) {
    temp_ = where.Folder + "." + where.Name + "." + std::to_string(::getpid()) + "." +
            std::to_string(counter.fetch_add(1)) + ".tmp";
    // Given to the exit guard before it exists, so no signal finds it
    // created but unknown.
    exitHandle_ = ExitGuard::RemoveOnExit(temp_.c_str());
    fd_ = ops_->OpenTemp(temp_);
    if (fd_ >= 0) break;
    err = errno;
    ExitGuard::KeepOnExit(exitHandle_);
    exitHandle_ = -1;
    if (err != EEXIST) break;
  }
  if (fd_ < 0) {
    temp_.clear();
    return Failure("create", err);
  }
  if (exists) {
    ::fchmod(fd_, st.st_mode & 07777);
    if (::fchown(fd_, st.st_uid, st.st_gid) != 0) {
      // Only root can give a file away; anyone else's file already has its owner.
    }
  }
  return "";
}

std::string StagedFile::Write(std::string_view data) {
  while (!data.empty()) {
    const ssize_t n = ops_->Write(fd_, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return Failure("write", errno);
    }
    if (n == 0) return Failure("write", EIO);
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
  if (ops_->Sync(fd_) != 0) error = Failure("write", errno);
  if (::close(fd_) != 0 && error.empty()) error = Failure("write", errno);
  fd_ = -1;
  if (error.empty() && ops_->Rename(temp_, destination_) != 0) error = Failure("write", errno);
  if (!error.empty()) {
    Discard();
    return error;
  }
  ExitGuard::KeepOnExit(exitHandle_);
  exitHandle_ = -1;
  temp_.clear();
  // The rename is durable once the folder is synced too.
  const std::string folder = Split(destination_).Folder;
  const int folderFd =
      ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folderFd >= 0) {
    ::fsync(folderFd);
    ::close(folderFd);
  }
  errno_ = 0;
  return "";
}

void StagedFile::Discard() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  if (!temp_.empty()) ::unlink(temp_.c_str());
  ExitGuard::KeepOnExit(exitHandle_);
  exitHandle_ = -1;
  temp_.clear();
}

std::vector<std::string> RemoveStaleTempFiles(const std::string& target) {
  std::vector<std::string> removed;
  const FolderAndName given = Split(target);
  RemoveStaleIn(given, removed);
  if (char* real = ::realpath(target.c_str(), nullptr)) {
    const FolderAndName named = Split(real);
    std::free(real);
    // Through a link the writers work beside the file it names.
    const std::string givenFolder = given.Folder.empty() ? "." : given.Folder;
    std::error_code error;
    if (named.Name != given.Name ||
        !std::filesystem::equivalent(named.Folder.empty() ? "." : named.Folder, givenFolder,
                                     error)) {
      RemoveStaleIn(named, removed);
    }
  }
  return removed;
}
