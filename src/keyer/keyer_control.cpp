#include "keyer/keyer_control.h"

#include "encoding/code_table.h"
#include "keyer/engine.h"
#include "keyer/port_output.h"
#include "keyer/send_buffer.h"
#include "keyer/sequencer.h"
#include "core/io_space.h"
#include "core/tick_timer.h"

namespace {

// The original converted in x87 extended precision; long double on x86-64 is
// that format (64-bit mantissa), and 0.01L is the extended value nearest one
// hundredth, so every truncation lands where the original's did.
constexpr long double Hundredth = 0.01L;

}  // namespace

void KeyerInit(std::uint16_t periodMs) {
  {
    EngineLock lock;
    Keyer.EngineStarted = true;
    Keyer.CharSentFlag.store(false);
    Keyer.KeyPort = 890;
    Keyer.PttPort = 888;
    Keyer.PttMask = 8;
    Keyer.PttOn = false;  // the line itself is not written
    Keyer.PaddlePort = 0;
    Keyer.DitElement = ElemDit;
    Keyer.DahElement = ElemDah;
    Keyer.ReadPos = 1;
    Keyer.WriteSlot = 1;
    Keyer.TimerPeriodMs = periodMs;
    Keyer.TickMicros = static_cast<std::uint16_t>(1000u * periodMs);
  }
  SetLoopInterval(2.0);
  ResetCodeTable();
  {
    EngineLock lock;
    BufferSet(1, ElemEndText);
    Keyer.SequencerRunning = true;
    Keyer.TickCountdown = 10;
    Keyer.RestTickDone = false;
  }
  SetPitch(800);
  {
    EngineLock lock;
    Keyer.WeightPercent = 50;
    Keyer.SideToneOn = true;
  }
  SetWPM(25);
  {
    EngineLock lock;
    Keyer.LoopCount = 0;
    Keyer.LoopMax = 15;
  }
  if (TickTimer* timer = GetKeyerPlatform().Timer) {
    TickTimer::Sequencer sequencer;
    sequencer.Tick = &SequencerTick;
    sequencer.Idle = &SequencerIdle;
    sequencer.Quiet = &SequencerQuietTicksLocked;
    sequencer.Skip = &SequencerSkipLocked;
    sequencer.Lock = GetKeyerPlatform().Lock;
    timer->Start(Keyer.TimerPeriodMs, sequencer);
  }
  SetPTTEnabled(false);
  SetPTTTimes(50, 50);
}

void KeyerClose() {
  SetPTT(false);
  if (Keyer.EngineStarted) {
    if (TickTimer* timer = GetKeyerPlatform().Timer) timer->Stop();
  }
  PortOut(Keyer.KeyPort, KeyUpValue);
  ToneOff();
}

void KeyerEmergencyRelease() noexcept {
  if (IoSpace* io = GetKeyerPlatform().Io) io->ReleaseAllLines();
}

void SetWPM(std::uint16_t wpm) {
  EngineLock lock;
  const std::uint32_t product = std::uint32_t{wpm} * Keyer.TickMicros;
  if (wpm < 1 || wpm > 60 || product == 0) return;
  const long double unit = 1200000.0L / static_cast<long double>(product);
  const long double weight = Keyer.WeightPercent;
  Keyer.DitTicks = static_cast<std::uint16_t>(
      static_cast<std::uint32_t>(unit * ((2 * Keyer.WeightPercent) * Hundredth)));
  Keyer.GapTicks =
      static_cast<std::uint16_t>(static_cast<std::uint32_t>(((1 - weight * Hundredth) * 2) * unit));
  Keyer.DahTicks = static_cast<std::uint16_t>(3 * Keyer.DitTicks);
  Keyer.CharGapTicks = static_cast<std::uint16_t>(3 * Keyer.GapTicks);
  Keyer.Wpm = wpm;
}

void SetWeight(std::uint16_t percent) {
  EngineLock lock;
  if (percent <= 100) Keyer.WeightPercent = percent;
  SetWPM(Keyer.Wpm);
}

void SpeedUp() {
  EngineLock lock;
  if (Keyer.Wpm < 60) SetWPM(static_cast<std::uint16_t>(Keyer.Wpm + 1));
}

void SpeedDown() {
  EngineLock lock;
  if (Keyer.Wpm > 1) SetWPM(static_cast<std::uint16_t>(Keyer.Wpm - 1));
}

void SetPTTTimes(std::uint16_t delayMs, std::uint16_t holdMs) {
  EngineLock lock;
  if (Keyer.TickMicros == 0) return;
  const std::uint32_t delay = delayMs == 0 ? 1 : delayMs;
  const std::uint32_t hold = holdMs == 0 ? 1 : holdMs;
  Keyer.PttDelayTicks = static_cast<std::uint16_t>(delay * 1000 / Keyer.TickMicros);
  Keyer.PttHoldTicks = static_cast<std::uint16_t>(hold * 1000 / Keyer.TickMicros);
}

void SetLoopInterval(double seconds) {
  EngineLock lock;
  if (Keyer.TickMicros == 0) Keyer.TickMicros = 1000;
  const long double ticks = static_cast<long double>(seconds) * 1000000.0L / Keyer.TickMicros;
  // Negative and absurd intervals are clamped instead of being undefined
  // behaviour in the conversion; any real interval is exact.
  if (!(ticks > 0)) {
    Keyer.LoopWaitTicks = 0;
  } else if (ticks >= 4294967295.0L) {
    Keyer.LoopWaitTicks = 4294967295u;
  } else {
    Keyer.LoopWaitTicks = static_cast<std::uint32_t>(ticks);
  }
}

void SetLoopMax(std::uint16_t count) {
  EngineLock lock;
  Keyer.LoopMax = count;
}

void SetPTTEnabled(bool enabled) {
  EngineLock lock;
  Keyer.PttEnabled = enabled;
}

void SetSideTone(bool enabled) {
  EngineLock lock;
  Keyer.SideToneOn = enabled;
}

void PauseSending() {
  EngineLock lock;
  Keyer.SequencerRunning = false;
  ToneOff();
  PortOut(Keyer.KeyPort, 0);
  if (Keyer.PttEnabled) SetPTT(false);
}

void ResumeSending() {
  EngineLock lock;
  if (Keyer.PttEnabled) {
    SetPTT(true);
    Keyer.TickCountdown = Keyer.PttDelayTicks;
  }
  Keyer.SequencerRunning = true;
}

void AbortSending() {
  EngineLock lock;
  BufferReset();
  Keyer.ReadPos = 0;
  ToneOff();
  Keyer.SequencerRunning = true;
  Keyer.LoopCount = 0;
  if (Keyer.PttEnabled) SetPTT(false);
}

bool IsSending() {
  EngineLock lock;
  return Keyer.ReadPos > 1 && Keyer.SequencerRunning;
}

bool IsPaused() {
  EngineLock lock;
  return !Keyer.SequencerRunning;
}
