// The PC/AT speaker as the engine programs it: interval-timer counter 2 at
// 0x42 (divisor, low byte then high byte after a mode byte at 0x43) and the
// gate bits 0 and 1 of the system control port 0x61. Map it at 0x42 (2 ports)
// and 0x61 (1 port). The tone sounds at 1193180 / divisor Hz while both gate
// bits are set.
//
// Threads: In/Out under the engine lock; ReleaseLines async-signal-safe.
#pragma once

#include <cstdint>

#include "core/io_space.h"
#include "core/tone_sink.h"

class PcSpeaker : public IoDevice {
 public:
  static constexpr std::uint16_t CounterPort = 0x42;
  static constexpr std::uint16_t ModePort = 0x43;
  static constexpr std::uint16_t GatePort = 0x61;

  explicit PcSpeaker(ToneSink* sink = nullptr) : sink_(sink) {}

  // The device is mapped at two bases; it tells them apart by the offset it
  // is given: offsets 0 and 1 belong to 0x42/0x43, and MapAt() maps both.
  void MapAt(IoSpace& io);
  void SetSink(ToneSink* sink);

  std::uint8_t In(std::uint16_t offset) override;
  void Out(std::uint16_t offset, std::uint8_t value) override;
  void ReleaseLines() noexcept override;

  bool Gated() const { return (gate_ & 0x03) == 0x03; }
  std::uint16_t Divisor() const { return divisor_; }
  double FrequencyHz() const;

 private:
  // The gate port is mapped with its own small adapter so that offsets do
  // not collide with the counter's.
  class GateRegister : public IoDevice {
   public:
    explicit GateRegister(PcSpeaker& owner) : owner_(owner) {}
    std::uint8_t In(std::uint16_t) override { return owner_.gate_; }
    void Out(std::uint16_t, std::uint8_t value) override { owner_.WriteGate(value); }
    void ReleaseLines() noexcept override { owner_.ReleaseLines(); }

   private:
    PcSpeaker& owner_;
  };

  void WriteGate(std::uint8_t value);
  void Notify();

  ToneSink* sink_;
  GateRegister gateRegister_{*this};
  std::uint8_t gate_ = 0;
  std::uint8_t mode_ = 0;
  std::uint16_t divisor_ = 0;
  std::uint16_t latch_ = 0;
  bool lowNext_ = true;  // lo/hi access: the next counter write is the low byte
  double lastHz_ = 0.0;
  bool lastOn_ = false;
};
