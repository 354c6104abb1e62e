#include "keyer/sequencer.h"

#include <algorithm>
#include <cstdint>

#include "keyer/engine.h"
#include "keyer/keyer_control.h"
#include "keyer/keyer_state.h"
#include "keyer/port_output.h"
#include "keyer/send_buffer.h"

namespace {

// Percent factors in extended precision; 0.01L is the extended value nearest
// one hundredth, just below it, as the keyer's timing defines it.
constexpr long double Hundredth = 0.01L;

void KeyDown() {
  PortOut(Keyer.KeyPort, KeyDownValue);
}
void KeyUp() {
  PortOut(Keyer.KeyPort, KeyUpValue);
}
void ToneOnIfEnabled() {
  if (Keyer.SideToneOn) ToneOn();
}

std::uint32_t Truncate(long double ticks) {
  return static_cast<std::uint32_t>(ticks);
}

// A key-down is lengthened by the key compensation; the gap behind it gives
// the time back, so the element and its gap keep their sum (down to a gap
// of 0).
std::uint32_t KeyDownTicks(std::uint16_t ticks) {
  Keyer.KeyCompOwed = Keyer.KeyCompTicks;
  return std::uint32_t{ticks} + Keyer.KeyCompTicks;
}
std::uint32_t GapAfterKeyDown(std::uint32_t ticks) {
  const std::uint32_t owed = Keyer.KeyCompOwed;
  Keyer.KeyCompOwed = 0;
  return ticks > owed ? ticks - owed : 0;
}

bool AtRestPosition() {
  return Keyer.ReadPos == 1 && BufferAt(1) == ElemEndText && Keyer.WriteSlot == 1 &&
         Keyer.PaddleWritePos == 1 && Keyer.PaddleReady;
}

void EndText() {
  const bool endsText = Keyer.ReadPos > 1;
  BufferReset();
  Keyer.KeyCompOwed = 0;
  Keyer.ReadPos = 0;
  KeyUp();
  ToneOff();
  // A text that ends before its ElemPttOff (an undefined character, a ')' cut
  // off) must not leave the transmitter switched to send.
  if (endsText && Keyer.PttEnabled) SetPTT(false);
  // The console repaints when it finds the flag; raised again here, the
  // repaint after the last character cannot miss the reset that empties the
  // queue one tick after that character's end.
  if (endsText) Keyer.CharSentFlag.store(true, std::memory_order_relaxed);
}

// Performs code c at ReadPos; returns false when the sequencer stays on it.
bool Perform(ElementCode c) {
  switch (c) {
    case ElemGap:
      KeyUp();
      ToneOff();
      Keyer.TickCountdown = GapAfterKeyDown(Keyer.GapTicks);
      return true;
    case ElemDit:
      KeyDown();
      ToneOnIfEnabled();
      Keyer.TickCountdown = KeyDownTicks(Keyer.DitTicks);
      return true;
    case ElemCharGap:
      KeyUp();
      ToneOff();
      Keyer.TickCountdown = GapAfterKeyDown(
          Truncate(static_cast<long double>(Keyer.CharGapTicks * CharSpacePercent) * Hundredth));
      return true;
    case ElemDah:
      KeyDown();
      ToneOnIfEnabled();
      Keyer.TickCountdown = KeyDownTicks(Keyer.DahTicks);
      return true;
    case ElemAuxOn:
      ToneOnIfEnabled();
      PortOut(Keyer.KeyPort, PortIn(Keyer.KeyPort) | AuxBit);
      Keyer.TickCountdown = 100;
      return true;
    case ElemAuxOff:
      PortOut(Keyer.KeyPort, PortIn(Keyer.KeyPort) & 0x7F);
      ToneOff();
      Keyer.TickCountdown = Keyer.GapTicks;
      return true;
    case ElemEndChar: {
      Keyer.CharSentFlag.store(true, std::memory_order_relaxed);
      const int slot = SlotOf(Keyer.ReadPos);
      // A slot written by a whole load keeps an older stamp: the maximum
      // never moves back.
      Keyer.KeyedTag = std::max(Keyer.KeyedTag, Keyer.SlotTags[slot - 1]);
      Keyer.ReadPos = static_cast<std::uint16_t>(16 * slot);
      return true;
    }
    case ElemWordGap:
      KeyUp();
      ToneOff();
      Keyer.TickCountdown = GapAfterKeyDown(Truncate(
          Keyer.CharGapTicks * (CharSpacePercent * Hundredth) * (WordSpacePercent * Hundredth)));
      return true;
    case ElemPttOn:
      SetPTT(true);
      return true;
    case ElemPttOff:
      SetPTT(false);
      return true;
    case ElemFaster:
      SpeedUp();
      return true;
    case ElemSlower:
      SpeedDown();
      return true;
    case ElemStraightKey:
      // Written every tick while held, so a pause or a side-tone change in
      // between is followed at once; a line that does not change costs no
      // system call.
      if (Keyer.StraightKeyClosed) {
        KeyDown();
        ToneOnIfEnabled();
        return false;
      }
      KeyUp();
      ToneOff();
      return true;
    case ElemPttDelay:
      Keyer.TickCountdown = Keyer.PttDelayTicks;
      return true;
    case ElemStop:
      Keyer.SequencerRunning = false;
      return true;
    case ElemPttHold:
      if (Keyer.PttHoldCountdown > 0) {
        --Keyer.PttHoldCountdown;
        return false;
      }
      SetPTT(false);
      EndText();
      return true;
    case ElemPaddleEnd:
      Keyer.PaddleReady = true;
      if (Keyer.PaddleWaitCountdown > 0) {
        --Keyer.PaddleWaitCountdown;
        return false;
      }
      if (Keyer.PttEnabled) {
        Keyer.PttHoldCountdown = Keyer.PttHoldTicks;
        BufferSet(Keyer.ReadPos, ElemPttHold);
        return false;
      }
      Keyer.ReadPos = 1;
      Keyer.PaddleWritePos = 1;
      Keyer.PaddleReady = true;
      BufferSet(1, ElemEndText);
      return false;
    case ElemHalt:
    case ElemHaltAlt:
      return false;
    case ElemRepeat:
      ++Keyer.LoopCount;
      if (Keyer.LoopCount > Keyer.LoopMax) Keyer.SequencerRunning = false;
      Keyer.ReadPos = 0;
      return true;
    case ElemCqRepeat:
      ++Keyer.LoopCount;
      if (Keyer.LoopCount > Keyer.LoopMax) {
        BufferReset();
        Keyer.LoopCount = 0;
      }
      Keyer.ReadPos = 0;
      return true;
    case ElemLoopWait:
      Keyer.TickCountdown = Keyer.LoopWaitTicks;
      return true;
    case ElemEndText:
      EndText();
      return true;
    default:  // ElemNop
      return true;
  }
}

}  // namespace

void SequencerTick() {
  EngineLock lock{EngineLock::ForTick{}};
  if (Keyer.Holds.load(std::memory_order_relaxed) != 0) return;  // stands still while held
  if (Keyer.TickCountdown > 0) {
    --Keyer.TickCountdown;
    Keyer.RestTickDone = false;
    return;
  }
  if (!Keyer.SequencerRunning) return;
  const bool wasAtRest = AtRestPosition();
  const ElementCode c = BufferAt(Keyer.ReadPos);
  if (Perform(c)) ++Keyer.ReadPos;
  Keyer.RestTickDone = wasAtRest && c == ElemEndText;
}

bool SequencerIdleLocked() {
  if (Keyer.Holds.load(std::memory_order_relaxed) != 0) return true;
  if (Keyer.TickCountdown > 0) return false;
  if (!Keyer.SequencerRunning) return true;
  const ElementCode c = BufferAt(Keyer.ReadPos);
  if (c == ElemHalt || c == ElemHaltAlt) return true;
  return Keyer.RestTickDone && AtRestPosition();
}

// The end of a character keys nothing either: its tick is taken with the
// countdown before it, or alone. Whatever reads its effects under the lock
// finds them on time; the console's lock-free CharSentFlag may rise up to a
// tick later, when the step is taken.
std::uint32_t SequencerQuietTicksLocked() {
  // Held, the sequencer stands still and the ticks do nothing. A hold taken
  // (by a signal handler) while the timer sleeps through stops the countdown
  // where the timer or an operation last brought it up to date.
  if (Keyer.Holds.load(std::memory_order_relaxed) != 0) return 0;
  const ElementCode c = BufferAt(Keyer.ReadPos);
  const std::uint32_t endChar = Keyer.SequencerRunning && c == ElemEndChar ? 1 : 0;
  if (Keyer.TickCountdown > 0) {
    return Keyer.TickCountdown + (Keyer.TickCountdown < UINT32_MAX ? endChar : 0);
  }
  if (!Keyer.SequencerRunning) return 0;
  if (c == ElemPttHold) return Keyer.PttHoldCountdown;
  if (c == ElemPaddleEnd && Keyer.PaddleReady) return Keyer.PaddleWaitCountdown;
  return endChar;
}

void SequencerSkipLocked(std::uint32_t n) {
  n = std::min(n, SequencerQuietTicksLocked());
  if (n == 0) return;
  if (Keyer.TickCountdown > 0) {
    const std::uint32_t down = std::min(n, Keyer.TickCountdown);
    Keyer.TickCountdown -= down;
    Keyer.RestTickDone = false;
    n -= down;
    if (n == 0) return;
  }
  const ElementCode c = BufferAt(Keyer.ReadPos);
  if (c == ElemEndChar) {
    SequencerTick();
  } else if (c == ElemPttHold) {
    Keyer.PttHoldCountdown -= n;
    Keyer.RestTickDone = false;
  } else {
    Keyer.PaddleWaitCountdown = static_cast<std::uint16_t>(Keyer.PaddleWaitCountdown - n);
    Keyer.RestTickDone = false;
  }
}

bool SequencerIdle() {
  EngineLock lock{EngineLock::ForTick{}};
  return SequencerIdleLocked();
}

TickTimer::Sequencer EngineSequencer() {
  TickTimer::Sequencer sequencer;
  sequencer.Tick = &SequencerTick;
  sequencer.Idle = &SequencerIdle;
  sequencer.Quiet = &SequencerQuietTicksLocked;
  sequencer.Skip = &SequencerSkipLocked;
  sequencer.Lock = GetKeyerPlatform().Lock;
  return sequencer;
}
