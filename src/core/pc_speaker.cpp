#include "core/pc_speaker.h"

namespace {
constexpr double TimerClockHz = 1193180.0;
}

void PcSpeaker::MapAt(IoSpace& io) {
  io.Map(CounterPort, 2, this);
  io.Map(GatePort, 1, &gateRegister_);
}

void PcSpeaker::SetSink(ToneSink* sink) {
  sink_ = sink;
  lastOn_ = false;
  lastHz_ = 0.0;
  Notify();
}

std::uint8_t PcSpeaker::In(std::uint16_t offset) {
  // Reading counter 2 back is not something the keyer does; give the latch.
  if (offset == 0) return static_cast<std::uint8_t>(divisor_ & 0xFF);
  return 0xFF;  // the mode register is write-only
}

void PcSpeaker::Out(std::uint16_t offset, std::uint8_t value) {
  if (offset == 1) {
    // Mode byte: bits 7-6 select the counter; only counter 2 (10) is ours.
    if ((value & 0xC0) == 0x80) {
      mode_ = value;
      lowNext_ = true;
    }
    return;
  }
  if (offset != 0) return;
  if (lowNext_) {
    latch_ = value;
    lowNext_ = false;
    return;
  }
  divisor_ = static_cast<std::uint16_t>(latch_ | (value << 8));
  lowNext_ = true;
  Notify();
}

void PcSpeaker::WriteGate(std::uint8_t value) {
  gate_ = value;
  Notify();
}

double PcSpeaker::FrequencyHz() const {
  // A divisor of 0 counts 65536 on the real timer.
  return TimerClockHz / (divisor_ == 0 ? 65536.0 : divisor_);
}

void PcSpeaker::Notify() {
  const bool on = Gated();
  const double hz = FrequencyHz();
  if (on == lastOn_ && hz == lastHz_) return;
  lastOn_ = on;
  lastHz_ = hz;
  if (sink_ != nullptr) sink_->SetTone(hz, on);
}

void PcSpeaker::ReleaseLines() noexcept {
  gate_ &= 0xFC;
  lastOn_ = false;
  if (sink_ != nullptr) sink_->Silence();
}
