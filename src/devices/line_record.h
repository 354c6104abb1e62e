// The record a simulated device keeps of its lines: every change with its
// CLOCK_MONOTONIC time in microseconds, in a fixed ring, and, when bound to a
// log file, one CSV line "time_us,line,value" appended per change.
//
// The log is written with a single write() per change on a descriptor opened
// beforehand: no buffering thread, no allocation, and the last line is on
// disk even when the process dies right after it (a crash handler's release
// is logged too). A real port makes one system call per line change as well,
// so the log costs the engine no more than hardware would.
//
// Threads: Append under the engine lock or from a signal handler (it is
// async-signal-safe). Changes and Total under the engine lock, or while no
// engine thread runs. OpenLog before the device is in use.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

struct LineChange {
  std::int64_t TimeUs;
  const char* Line;  // "key", "ptt", "aux", "tone"
  int Value;         // 0/1 for a line, Hz for the tone
  bool operator==(const LineChange&) const = default;
};

class LineRecord {
 public:
  static constexpr std::size_t Capacity = 4096;

  LineRecord() = default;
  ~LineRecord();
  LineRecord(const LineRecord&) = delete;
  LineRecord& operator=(const LineRecord&) = delete;

  // Opens path for appending, creating it if needed. Returns 0 or errno.
  int OpenLog(const std::string& path);
  bool Logging() const { return fd_ >= 0; }

  void Append(const char* line, int value) noexcept;

  // The last Capacity changes, oldest first.
  std::vector<LineChange> Changes() const;
  std::uint64_t Total() const { return total_; }

  static std::int64_t NowUs() noexcept;

 private:
  std::array<LineChange, Capacity> ring_{};
  std::uint64_t total_ = 0;
  int fd_ = -1;
};
