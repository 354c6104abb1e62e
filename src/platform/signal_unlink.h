// Temporary files that a signal must not leave behind. A writer registers
// the temporary name before it creates the file and forgets it once the file
// is renamed into place or removed; while an UnlinkOnSignalScope is alive, a
// SIGHUP, SIGINT, SIGPIPE or SIGTERM removes every registered name and then
// hands the signal to what was there before: by default the process ends of
// it, as it would have.
//
// The names are copied into fixed slots when they are registered, so the
// handler only calls unlink(2) on strings prepared in advance: it is
// async-signal-safe.
//
// Threads: Register and Forget from one thread at a time (the writer's);
// the handler may run on any thread.
#pragma once

#include <string>

namespace UnlinkOnSignal {

// Returns the slot holding path, or -1 when every slot is taken or the path
// is too long (the file is then simply not removed by a signal).
int Register(const std::string& path);
// Frees the slot; -1 is ignored.
void Forget(int slot);

}  // namespace UnlinkOnSignal

// Installs the handler for those of the four signals that are not ignored,
// and puts the previous handlers back when it ends. One at a time.
class UnlinkOnSignalScope {
 public:
  UnlinkOnSignalScope();
  ~UnlinkOnSignalScope();
  UnlinkOnSignalScope(const UnlinkOnSignalScope&) = delete;
  UnlinkOnSignalScope& operator=(const UnlinkOnSignalScope&) = delete;
};
