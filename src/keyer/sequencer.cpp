#include "keyer/sequencer.h"

#include <algorithm>
#include <cstdint>

#include "core/io_space.h"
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
std::uint32_t LessOwed(std::uint32_t ticks, std::uint32_t owed) {
  return ticks > owed ? ticks - owed : 0;
}
std::uint32_t GapAfterKeyDown(std::uint32_t ticks) {
  const std::uint32_t owed = Keyer.KeyCompOwed;
  Keyer.KeyCompOwed = 0;
  return LessOwed(ticks, owed);
}

bool IsGap(ElementCode c) {
  return c == ElemGap || c == ElemCharGap || c == ElemWordGap;
}
// The ticks gap c counts down, before the key compensation it gives back.
std::uint32_t GapTicks(ElementCode c) {
  switch (c) {
    case ElemCharGap:
      return Truncate(static_cast<long double>(Keyer.CharGapTicks * CharSpacePercent) * Hundredth);
    case ElemWordGap:
      return Truncate(Keyer.CharGapTicks * (CharSpacePercent * Hundredth) *
                      (WordSpacePercent * Hundredth));
    default:
      return Keyer.GapTicks;
  }
}

// True when a gap's key-up and tone-off would change nothing: the key is up
// and the tone off already (or nothing is mapped there). Read from the
// registers' own copies, without a device access or an operation.
bool GapWritesNothing() {
  const IoSpace* io = GetKeyerPlatform().Io;
  if (io == nullptr) return true;
  const auto holds = [io](std::uint16_t port, std::uint8_t mask, std::uint8_t value) {
    return io->DeviceAt(port) == nullptr || (io->In(port) & mask) == value;
  };
  return holds(Keyer.KeyPort, 0xFF, KeyUpValue) && holds(SystemControl, 0x03, 0);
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
    case ElemCharGap:
    case ElemWordGap:
      // With the key up and the tone off already the gap writes nothing,
      // so that its tick may be slept through.
      if (!GapWritesNothing()) {
        KeyUp();
        ToneOff();
      }
      Keyer.TickCountdown = GapAfterKeyDown(GapTicks(c));
      return true;
    case ElemDit:
      KeyDown();
      ToneOnIfEnabled();
      Keyer.TickCountdown = KeyDownTicks(Keyer.DitTicks);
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

// The codes a tick performs without writing anything: the end of a
// character, and a gap while the key is up and the tone off already (the
// gaps of a space; the gap behind a gap that the code table gives I, M and
// N). Their ticks are taken with the countdowns around them, up to
// MaxQuietCodes of them: a longer run is planned again when it ends.
// Whatever reads their effects under the lock finds them on time; the
// console's CharSentFlag rises when the ticks are brought up to date
// (TakeCharSent does that).
constexpr int MaxQuietCodes = 32;

std::uint32_t SequencerQuietTicksLocked() {
  // Held, the sequencer stands still and the ticks do nothing. A hold taken
  // (by a signal handler) while the timer sleeps through stops the countdown
  // where the timer or an operation last brought it up to date.
  if (Keyer.Holds.load(std::memory_order_relaxed) != 0) return 0;
  std::uint64_t quiet = Keyer.TickCountdown;
  if (!Keyer.SequencerRunning || quiet == UINT32_MAX) return Keyer.TickCountdown;
  if (quiet == 0) {
    const ElementCode c = BufferAt(Keyer.ReadPos);
    if (c == ElemPttHold) return Keyer.PttHoldCountdown;
    if (c == ElemPaddleEnd && Keyer.PaddleReady) return Keyer.PaddleWaitCountdown;
  }
  const bool gapsQuiet = GapWritesNothing();
  int pos = Keyer.ReadPos;
  std::uint32_t owed = Keyer.KeyCompOwed;
  for (int i = 0; i < MaxQuietCodes; ++i) {
    const ElementCode c = BufferAt(pos);
    if (c == ElemEndChar) {
      quiet += 1;
      pos = SlotFirst(SlotOf(pos) + 1);
      continue;
    }
    if (!IsGap(c) || !gapsQuiet) break;
    quiet += 1 + LessOwed(GapTicks(c), owed);
    owed = 0;
    ++pos;
  }
  return static_cast<std::uint32_t>(std::min<std::uint64_t>(quiet, UINT32_MAX));
}

void SequencerSkipLocked(std::uint32_t n) {
  n = std::min(n, SequencerQuietTicksLocked());
  while (n > 0) {
    if (Keyer.TickCountdown > 0) {
      const std::uint32_t down = std::min(n, Keyer.TickCountdown);
      Keyer.TickCountdown -= down;
      Keyer.RestTickDone = false;
      n -= down;
      continue;
    }
    const ElementCode c = BufferAt(Keyer.ReadPos);
    if (c == ElemPttHold) {
      Keyer.PttHoldCountdown -= n;
      Keyer.RestTickDone = false;
      return;
    }
    if (c == ElemPaddleEnd) {
      Keyer.PaddleWaitCountdown = static_cast<std::uint16_t>(Keyer.PaddleWaitCountdown - n);
      Keyer.RestTickDone = false;
      return;
    }
    // The end of a character or a gap that writes nothing: its tick, as it
    // would come.
    SequencerTick();
    --n;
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
