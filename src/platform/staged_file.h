// An output file that appears whole or not at all: it is written under a
// temporary name beside its target (same folder, so the rename cannot cross
// file systems) and renamed over the target only on Commit. A file that is
// never committed is removed, so a failed run leaves nothing half-written.
// A target that is a pipe or a device is written into directly; a symbolic
// link to a file keeps the link and replaces the file it names. The
// temporary name is registered with UnlinkOnSignal, so a signal that ends
// the process inside an UnlinkOnSignalScope removes it.
//
// Threads: one owner thread.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

class StagedFile {
 public:
  StagedFile() = default;
  ~StagedFile() { Discard(); }
  StagedFile(const StagedFile&) = delete;
  StagedFile& operator=(const StagedFile&) = delete;

  // Creates the temporary file for target. Returns "" or an error naming
  // the target and the reason.
  std::string Open(const std::string& target);
  int Fd() const { return fd_; }
  const std::string& Target() const { return target_; }

  // Writes all of data. Returns "" or the error.
  std::string Write(std::string_view data);
  // Flushes to disk, closes and renames over the target. Returns "" or the
  // error; on error the temporary file is removed.
  std::string Commit();
  // Closes and removes the temporary file, if any.
  void Discard();

 private:
  std::string Failure(const char* what, int err) const;

  std::string target_;       // as given, for messages
  std::string destination_;  // the file renamed over: the target, or what its link names
  std::string temp_;         // empty while writing straight into a pipe or device
  int fd_ = -1;
  int signalSlot_ = -1;  // temp_'s slot in UnlinkOnSignal
};
