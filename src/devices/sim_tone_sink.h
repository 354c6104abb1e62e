// The simulated speaker: keeps the tone it was told, records every change
// as a "tone" line whose value is the frequency in whole Hz (0 when gated
// off), and, bound as sim:PATH, appends each change to PATH as
// "time_us,tone,HZ".
//
// Threads: as ToneSink. Record under the engine lock, or while no engine
// thread runs.
#pragma once

#include <string>

#include "core/tone_sink.h"
#include "devices/backend_info.h"
#include "devices/line_record.h"

class SimToneSink final : public ToneSink {
 public:
  // logPath empty: record in memory only.
  static OpenResult<SimToneSink> Open(const std::string& logPath);
  ~SimToneSink() override { Silence(); }

  void SetTone(double frequencyHz, bool on) noexcept override;

  // The tone sounding now, in whole Hz; 0 when silent.
  int ToneHz() const { return toneHz_; }
  const LineRecord& Record() const { return record_; }
  const std::string& LogPath() const { return logPath_; }

 private:
  LineRecord record_;
  std::string logPath_;
  int toneHz_ = 0;
};
