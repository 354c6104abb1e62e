// The real PC speaker by direct port I/O: reprograms interval-timer counter
// 2 (0x43, 0x42) and the gate bits of 0x61 from the tone the speaker device
// decoded. Root only, x86 only, and chosen explicitly (pcspkr).
//
// Threads: as ToneSink; SetTone makes only the port writes that change the
// tone. Open and destruction (which gates the speaker off) on the UI thread.
#pragma once

#include <cstdint>

#include "core/tone_sink.h"
#include "devices/backend_info.h"
#include "devices/sys_calls.h"

class PcSpeakerSink final : public ToneSink {
 public:
  static const BackendInfo Description;

  static OpenResult<PcSpeakerSink> Open(SysCalls& sys);
  ~PcSpeakerSink() override;

  void SetTone(double frequencyHz, bool on) noexcept override;

 private:
  explicit PcSpeakerSink(SysCalls& sys) : sys_(sys) {}
  void Gate(bool on) noexcept;

  SysCalls& sys_;
  std::uint32_t divisor_ = 0;  // 1..65536; 0: none programmed yet
};
