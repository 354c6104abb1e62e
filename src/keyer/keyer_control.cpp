#include "keyer/keyer_control.h"

#include <algorithm>

#include "core/io_space.h"
#include "core/tick_timer.h"
#include "encoding/code_table.h"
#include "keyer/engine.h"
#include "keyer/keyer_state.h"
#include "keyer/port_output.h"
#include "keyer/send_buffer.h"
#include "keyer/sequencer.h"

namespace {

// The timing converts in x87 extended precision: long double on x86-64 is
// that format (64-bit mantissa), and 0.01L is the extended value nearest one
// hundredth, so every truncation lands on the keyer's defined tick counts.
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
    Keyer.PaddleMode = PaddleMode::IambicB;
    Keyer.StraightKeyClosed = false;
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
    Keyer.DitDahRatio = 50;
    Keyer.FarnsworthWpm = 0;
    Keyer.KeyCompensationMs = 0;
    Keyer.KeyCompTicks = 0;
    Keyer.KeyCompOwed = 0;
  }
  SetWPM(25);
  {
    EngineLock lock;
    Keyer.LoopCount = 0;
    Keyer.LoopMax = 15;
  }
  if (TickTimer* timer = GetKeyerPlatform().Timer)
    timer->Start(Keyer.TimerPeriodMs, EngineSequencer());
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
  // Held, those writes were dropped; the lines are released once more, now
  // that no write can be under way.
  KeyerSettleSuspend();
}

void KeyerEmergencyRelease() noexcept {
  if (IoSpace* io = GetKeyerPlatform().Io) io->ReleaseAllLines();
}

void KeyerSuspend() noexcept {
  Keyer.Holds.fetch_or(HoldStop);
  KeyerEmergencyRelease();
}

void KeyerSuspendForExit() noexcept {
  Keyer.Holds.fetch_or(HoldExit);
  KeyerEmergencyRelease();
}

void KeyerSettleSuspend() {
  EngineLock lock;
  if (Keyer.Holds.load() != 0) KeyerEmergencyRelease();
}

void KeyerResume() {
  EngineLock lock;
  if ((Keyer.Holds.fetch_and(static_cast<std::uint8_t>(~HoldStop)) & HoldStop) == 0) return;
  if (Keyer.Holds.load() != 0) return;  // ending: the lines stay released
  // The devices hold released lines; the engine's own state is as the stop
  // found it. A timer write dropped meanwhile is made again, and the next
  // rest tick writes key up to the device.
  Keyer.RestTickDone = false;
  if (Keyer.PitchHz != 0) SetPitch(Keyer.PitchHz);
  if (Keyer.PttOn) {
    PortOut(Keyer.PttPort, Keyer.PttMask);
    Keyer.TickCountdown = std::max(Keyer.TickCountdown, std::uint32_t{Keyer.PttDelayTicks});
  }
}

bool KeyerSuspended() {
  return Keyer.Holds.load() != 0;
}

ExitActions KeyerExitActions() {
  return {&KeyerSuspendForExit, &KeyerSuspend, &KeyerSettleSuspend, &KeyerResume};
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
  // Whole ticks: at the ratio's 50 this is exactly three dits.
  Keyer.DahTicks = static_cast<std::uint16_t>(3u * Keyer.DitDahRatio * Keyer.DitTicks / 50u);
  Keyer.CharGapTicks = static_cast<std::uint16_t>(3 * Keyer.GapTicks);
  if (Keyer.FarnsworthWpm > 0 && Keyer.FarnsworthWpm < wpm) {
    // Characters keep this speed; the character gaps stretch so that "PARIS "
    // takes as long as at the Farnsworth speed: 50 of its units. A word space
    // is two character gaps around an element gap, so "PARIS " holds six
    // character gaps besides 10 dits, 4 dahs and 10 element gaps.
    const long double slowUnit =
        1200000.0L /
        static_cast<long double>(std::uint32_t{Keyer.FarnsworthWpm} * Keyer.TickMicros);
    const long double elements =
        10.0L * Keyer.DitTicks + 4.0L * Keyer.DahTicks + 10.0L * Keyer.GapTicks;
    const long double gap = (50 * slowUnit - elements) / 6;
    if (gap > Keyer.CharGapTicks) {
      Keyer.CharGapTicks = gap >= 65535.0L ? 65535 : static_cast<std::uint16_t>(gap);
    }
  }
  Keyer.Wpm = wpm;
}

void SetDitDahRatio(std::uint16_t ratio) {
  EngineLock lock;
  if (ratio < 33 || ratio > 66) return;
  Keyer.DitDahRatio = ratio;
  SetWPM(Keyer.Wpm);
}

void SetFarnsworthWpm(std::uint16_t wpm) {
  EngineLock lock;
  if (wpm > 99) return;
  Keyer.FarnsworthWpm = wpm;
  SetWPM(Keyer.Wpm);
}

void SetKeyCompensation(std::uint16_t ms) {
  EngineLock lock;
  if (ms > 250) return;
  Keyer.KeyCompensationMs = ms;
  Keyer.KeyCompTicks =
      Keyer.TickMicros == 0
          ? std::uint16_t{0}
          : static_cast<std::uint16_t>(std::uint32_t{ms} * 1000 / Keyer.TickMicros);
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
