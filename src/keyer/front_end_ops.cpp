#include "keyer/front_end_ops.h"

#include "keyer/engine.h"
#include "keyer/keyer_control.h"
#include "keyer/keyer_state.h"
#include "keyer/port_output.h"
#include "keyer/sequencer.h"
#include "keyer/text_queue.h"

namespace {

// Caller holds the lock. The slot behind the last character takes its end
// marker, and behind slot 256 that is slot 1: while the sequencer has not
// left slot 1, the last slot stays free.
int FreeSlotsLocked() {
  if (Keyer.WriteSlot == 1 && Keyer.ReadPos > 1) return 0;
  return SlotCount + 1 - Keyer.WriteSlot - (Keyer.ReadPos <= SlotSize ? 1 : 0);
}

// Caller holds the lock.
bool AtRestLocked() {
  return Keyer.ReadPos == 1 && Keyer.WriteSlot == 1 && BufferAt(1) == ElemEndText &&
         Keyer.TickCountdown == 0 && Keyer.SequencerRunning;
}

// Caller holds the lock.
std::uint16_t TicksToMs(std::uint32_t ticks) {
  return static_cast<std::uint16_t>(ticks * Keyer.TickMicros / 1000);
}

}  // namespace

int FreeSlots() {
  EngineLock lock;
  return FreeSlotsLocked();
}

std::optional<QueueMark> QueueKeys(std::string_view keys, QueueWrap wrap) {
  EngineLock lock;
  if (!keys.empty()) {
    const bool wrapped = wrap == QueueWrap::PttControl && Keyer.PttEnabled;
    const std::size_t slots = keys.size() + (wrapped ? 2 : 0);
    if (slots > static_cast<std::size_t>(FreeSlotsLocked())) return std::nullopt;
    if (wrapped) QueueChar('(');
    for (char c : keys) QueueChar(static_cast<std::uint8_t>(c));
    if (wrapped) QueueChar(')');
  }
  return LastQueuedMark();
}

TuneLead TuneStart(bool withPttControl) {
  EngineLock lock;
  PauseSending();
  TuneLead lead;
  lead.PttOn = withPttControl && Keyer.PttEnabled;
  if (lead.PttOn) {
    SetPTT(true);
    lead.DelayMs = TicksToMs(Keyer.PttDelayTicks);
  }
  return lead;
}

void TuneKeyDown() {
  EngineLock lock;
  PortOut(Keyer.KeyPort, KeyDownValue);
  if (Keyer.SideToneOn) ToneOn();
}

void TuneStop(bool pttOff) {
  EngineLock lock;
  PortOut(Keyer.KeyPort, KeyUpValue);
  ToneOff();
  ResumeSending();
  if (pttOff) SetPTT(false);
}

void AbortAtOnce() {
  EngineLock lock;
  AbortSending();
  Keyer.TickCountdown = 0;
  PortOut(Keyer.KeyPort, KeyUpValue);
}

bool KeyerAtRest() {
  EngineLock lock;
  return AtRestLocked();
}

SequencerView ViewSequencer() {
  EngineLock lock;
  SequencerView v;
  v.ReadPos = Keyer.ReadPos;
  v.WriteSlot = Keyer.WriteSlot;
  v.PaddleWritePos = Keyer.PaddleWritePos;
  v.Running = Keyer.SequencerRunning;
  v.ReadsCode = Keyer.TickCountdown == 0 && Keyer.SequencerRunning;
  v.Code = BufferAt(Keyer.ReadPos);
  v.AtRest = AtRestLocked();
  v.Idle = SequencerIdleLocked();
  return v;
}

KeyerSettings ReadKeyerSettings() {
  EngineLock lock;
  KeyerSettings s;
  s.Wpm = Keyer.Wpm;
  s.WeightPercent = Keyer.WeightPercent;
  s.PitchHz = Keyer.PitchHz;
  s.SideTone = Keyer.SideToneOn;
  s.PttEnabled = Keyer.PttEnabled;
  s.PttDelayMs = TicksToMs(Keyer.PttDelayTicks);
  s.PttHoldMs = TicksToMs(Keyer.PttHoldTicks);
  s.Paddle = Keyer.PaddleMode;
  s.PaddleReverse = Keyer.DitElement == ElemDah;
  s.DitDahRatio = Keyer.DitDahRatio;
  s.FarnsworthWpm = Keyer.FarnsworthWpm;
  s.KeyCompensationMs = Keyer.KeyCompensationMs;
  return s;
}

bool TakeCharSent() {
  // The hold brings the ticks slept through up to date: an end of a
  // character among them raises the flag now.
  EngineLock lock;
  return Keyer.CharSentFlag.exchange(false, std::memory_order_relaxed);
}

void RaiseCharSent() {
  Keyer.CharSentFlag.store(true, std::memory_order_relaxed);
}
