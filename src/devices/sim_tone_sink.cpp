/*
 * Each tone order is reduced to one whole number of hertz, 0 for silence, and recorded only when
 * that number differs from the last: 600.2 followed by 600.4 gives one line.
 */
#include "devices/sim_tone_sink.h"

#include <cmath>

#include "devices/device_error.h"

OpenResult<SimToneSink> SimToneSink::Open(const std::string& logPath) {
  OpenResult<SimToneSink> result;
  auto sink = std::make_unique<SimToneSink>();
  if (!logPath.empty()) {
    if (const int err = sink->record_.OpenLog(logPath); err != 0) {
      result.Errno = err;
      result.Error = DeviceErrorText("sim", "cannot open the log", logPath, err);
      return result;
    }
    // Set only once the log is open, so LogPath never names a log that was refused.
    sink->logPath_ = logPath;
  }
  result.Device = std::move(sink);
  return result;
}

void SimToneSink::SetTone(double frequencyHz, bool on) noexcept {
  const int hz = on ? static_cast<int>(std::lround(frequencyHz)) : 0;
  if (hz == toneHz_) return;  // a new pitch while gated off changes nothing audible
  toneHz_ = hz;
  record_.Append("tone", hz);
}
