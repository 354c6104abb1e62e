// An output file that appears whole or not at all: it is written under a
// temporary name beside its target (same folder, so the rename cannot cross
// file systems) and renamed over the target only on Commit. A file that is
// never committed is removed, so a failed run leaves nothing half-written.
// A target that is a pipe or a device is written into directly; a symbolic
// link to a file keeps the link and replaces the file it names. A file that
// is replaced keeps its mode (and, for root, its owner), as a file rewritten
// in place would.
//
// The temporary file is ".NAME.PID.N.tmp" beside the file it replaces. A
// writer killed before Commit leaves it behind; RemoveStaleTempFiles clears
// those whose writer is gone.
//
// The temporary name is given to ExitGuard::RemoveOnExit from before the
// file exists until it is renamed into place or removed, so a signal that
// the exit guard makes fatal removes it.
//
// Threads: one owner thread.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// The system calls of a replacement. Tests derive from it and override one
// call to make it fail.
class StagedFileOps {
 public:
  virtual ~StagedFileOps() = default;
  virtual int OpenTemp(const std::string& path);  // O_CREAT | O_EXCL, mode 0666 less umask
  virtual ssize_t Write(int fd, const void* data, std::size_t size);
  virtual int Sync(int fd);
  virtual int Rename(const std::string& from, const std::string& to);
};

class StagedFile {
 public:
  explicit StagedFile(StagedFileOps* ops = nullptr);
  ~StagedFile() { Discard(); }
  StagedFile(const StagedFile&) = delete;
  StagedFile& operator=(const StagedFile&) = delete;

  // Creates the temporary file for target. Returns "" or an error naming
  // the target and the reason.
  std::string Open(const std::string& target);
  int Fd() const { return fd_; }
  const std::string& Target() const { return target_; }
  // The temporary file's path while one is open, else empty.
  const std::string& TempPath() const { return temp_; }

  // Writes all of data. Returns "" or the error.
  std::string Write(std::string_view data);
  // Flushes to disk, closes and renames over the target, then flushes the
  // folder so the rename lasts too. Returns "" or the error; on error the
  // temporary file is removed.
  std::string Commit();
  // Closes and removes the temporary file, if any.
  void Discard();

  // The errno of the last failure of Open, Write or Commit; 0 after success.
  int Errno() const { return errno_; }

 private:
  std::string Failure(const char* what, int err);

  StagedFileOps defaultOps_;
  StagedFileOps* ops_;
  std::string target_;       // as given, for messages
  std::string destination_;  // the file renamed over: the target, or what its link names
  std::string temp_;         // empty while writing straight into a pipe or device
  int fd_ = -1;
  int errno_ = 0;
  int exitHandle_ = -1;  // temp_'s slot in ExitGuard::RemoveOnExit
};

// Removes the temporary files that writers of target (or of the file its
// link names) left beside it when they were killed: those whose process no
// longer runs. A live writer's file, of this process or any other, stays.
// Returns the paths removed.
std::vector<std::string> RemoveStaleTempFiles(const std::string& target);
