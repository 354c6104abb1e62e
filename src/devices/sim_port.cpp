#include "devices/sim_port.h"

#include "devices/device_error.h"

const BackendInfo SimulatedBackend::Description{
    "sim", "Simulated port",
    "no hardware: keeps and records the lines; sim:PATH also logs them to PATH", false, false};

PortOpenResult SimulatedBackend::Open(const SimOptions& options) {
  PortOpenResult result;
  if (options.RefuseOpen) {
    result.Errno = options.FailErrno;
    result.Error =
        DeviceErrorText("", "cannot open the simulated port (told to fail)", "", options.FailErrno);
    return result;
  }
  auto sim = std::make_unique<SimulatedBackend>();
  if (!options.LogPath.empty()) {
    if (const int err = sim->record_.OpenLog(options.LogPath); err != 0) {
      result.Errno = err;
      result.Error = DeviceErrorText("sim", "cannot open the log", options.LogPath, err);
      return result;
    }
    sim->logPath_ = options.LogPath;
  }
  sim->failWrite_ = options.FailWrite;
  sim->failErrno_ = options.FailErrno;
  result.Device = std::move(sim);
  return result;
}

int SimulatedBackend::CountWrite() noexcept {
  ++writes_;
  return writes_ == failWrite_ ? failErrno_ : 0;
}

void SimulatedBackend::Set(bool& line, bool on, const char* name) noexcept {
  if (line == on) return;
  line = on;
  record_.Append(name, on ? 1 : 0);
}

int SimulatedBackend::WriteData(std::uint8_t value) noexcept {
  if (const int err = CountWrite()) return err;
  Set(lines_.Ptt, (value & 0x08) != 0, "ptt");
  return 0;
}

int SimulatedBackend::WriteControl(std::uint8_t value) noexcept {
  if (const int err = CountWrite()) return err;
  Set(lines_.Key, (value & 0x01) != 0, "key");
  Set(lines_.Aux, (value & 0x80) != 0, "aux");
  return 0;
}

int SimulatedBackend::ReadStatus(std::uint8_t& value) noexcept {
  value = status_.load(std::memory_order_relaxed);
  return 0;
}

void SimulatedBackend::Release() noexcept {
  Set(lines_.Key, false, "key");
  Set(lines_.Aux, false, "aux");
  Set(lines_.Ptt, false, "ptt");
}

void SimulatedBackend::SetPaddle(bool ditClosed, bool dahClosed) noexcept {
  std::uint8_t status = StatusAllOpen;
  if (ditClosed) status &= static_cast<std::uint8_t>(~StatusDitBit);
  if (dahClosed) status &= static_cast<std::uint8_t>(~StatusDahBit);
  status_.store(status, std::memory_order_relaxed);
}
