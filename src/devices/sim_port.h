// The simulated parallel port: the default when no hardware is bound, and
// where keying goes when a real device fails. It keeps the key (control bit
// 0), aux (control bit 7) and PTT (data bit 3) lines, records every change
// (and logs it when bound as sim:PATH), lets a test or the UI close the
// paddle contacts (and wakes a paddle thread waiting for them), and can be
// told to fail so the error paths are exercised.
//
// Threads: as PortBackend. SetPaddle from any thread but a signal handler.
// Lines and Record under the engine lock, or while no engine thread runs.
#pragma once

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <memory>
#include <string>

#include "devices/line_record.h"
#include "devices/port_backend.h"

struct SimOptions {
  std::string LogPath;      // empty: record in memory only
  bool RefuseOpen = false;  // Open fails with FailErrno
  // The Nth register write (from 1) fails with FailErrno, and so does every
  // one after it, like an unplugged device; 0: none fails.
  std::uint64_t FailWrite = 0;
  // When not 0, only so many writes fail from the Nth on (a flaky device).
  std::uint64_t FailWrites = 0;
  int FailErrno = EIO;
};

class SimPaddleWaiter;

class SimulatedBackend final : public PortBackend {
 public:
  static const BackendInfo Description;

  static PortOpenResult Open(const SimOptions& options);

  // In memory, never failing: the fallback every port keeps at hand.
  SimulatedBackend();
  ~SimulatedBackend() override;

  const BackendInfo& Info() const noexcept override { return Description; }
  std::string_view Device() const noexcept override { return logPath_; }
  int WriteData(std::uint8_t value) noexcept override;
  int WriteControl(std::uint8_t value) noexcept override;
  int ReadStatus(std::uint8_t& value) noexcept override;
  void Release() noexcept override;
  std::shared_ptr<InputWaiter> StatusWaiter() noexcept override;

  void SetPaddle(bool ditClosed, bool dahClosed) noexcept;

  struct Lines {
    bool Key = false, Ptt = false, Aux = false;
    bool operator==(const Lines&) const = default;
  };
  Lines Current() const { return lines_; }
  const LineRecord& Record() const { return record_; }

 private:
  int CountWrite() noexcept;
  void Set(bool& line, bool on, const char* name) noexcept;

  LineRecord record_;
  Lines lines_;
  std::atomic<std::uint8_t> status_{StatusAllOpen};
  std::string logPath_;
  std::uint64_t writes_ = 0;
  std::uint64_t failWrite_ = 0;
  std::uint64_t failWrites_ = 0;
  int failErrno_ = EIO;
  std::shared_ptr<SimPaddleWaiter> waiter_;
};
