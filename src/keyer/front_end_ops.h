// The engine's operations for the front-ends that key it from outside the
// window's keyboard: network protocols (cwdaemon, WinKeyer), the render tool.
// They queue text where it fits and follow it until it has been keyed, run a
// tune, and read what a front-end reports or watches, so no front-end needs
// the engine's state. Control (speed, PTT, pause, abort) is keyer_control.h
// and port_output.h; QueueMark and MarkState are send_buffer.h.
//
// Threads: any thread; each operation takes the engine lock itself, and a
// caller may hold it around several to make them one unit.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "encoding/element_codes.h"
#include "keyer/paddle_mode.h"
#include "keyer/send_buffer.h"

// Character slots left in the run being sent: the send buffer holds one run
// of SlotCount characters and a writer that wraps loses text. 255 at rest
// (the 256th character's end marker would land on the first); none while a
// run is under way with WriteSlot at 1 (a whole load, a paddle run, or a
// writer that wrapped).
int FreeSlots();

enum class QueueWrap {
  None,        // the keys as they are
  PttControl,  // '(' before and ')' behind when PTT control is on, as QueueText wraps typed text
};
// Queues keys (bytes as QueueChar takes them; no escapes are expanded) all
// or nothing: when they fit in FreeSlots with their wrap, one QueueChar each
// under one hold of the lock, and returns the mark of the last; else queues
// nothing and returns nothing. Empty keys queue nothing, wrap included, and
// return the mark of what is queued so far. Call it once per character to
// follow each one.
std::optional<QueueMark> QueueKeys(std::string_view keys, QueueWrap wrap);

// A tune: the key held down outside the send buffer. TuneStart pauses the
// sequencer (it then leaves the key line and the tone alone) and, when
// withPttControl and PTT control is on, switches PTT on; the caller waits
// DelayMs on its own clock (the PTT delay, 0 without that switch), then
// calls TuneKeyDown. TuneStop ends it: key up, tone off, sending resumed,
// and PTT off when pttOff (pass the lead's PttOn).
struct TuneLead {
  bool PttOn = false;  // TuneStart switched PTT on
  std::uint32_t DelayMs = 0;
};
TuneLead TuneStart(bool withPttControl);
// Key down, and the side tone when it is on.
void TuneKeyDown();
void TuneStop(bool pttOff);

// AbortSending, and the key up now instead of at the end of the element in
// progress (a WinKeyer's Clear Buffer stops at once).
void AbortAtOnce();

// At rest: the buffer reset, the sequencer running and reading the 255 at
// position 1 with no wait under way.
bool KeyerAtRest();

// The sequencer as a watcher sees it between ticks.
struct SequencerView {
  std::uint16_t ReadPos = 1;
  std::uint16_t WriteSlot = 1;
  std::uint16_t PaddleWritePos = 1;  // 1: no paddle run under way
  bool Running = false;              // not paused or stopped
  bool ReadsCode = false;            // the next tick performs Code (no wait under way)
  ElementCode Code = ElemEndText;    // the code at ReadPos
  bool AtRest = false;               // KeyerAtRest
  bool Idle = false;                 // the next tick would change nothing (SequencerIdle)
};
SequencerView ViewSequencer();

// The settings a front-end reports or returns to, as the engine holds them.
struct KeyerSettings {
  std::uint16_t Wpm = 25;
  std::uint16_t WeightPercent = 50;
  std::uint16_t PitchHz = 800;
  bool SideTone = true;
  bool PttEnabled = false;
  std::uint16_t PttDelayMs = 0;  // the delay and hold in whole ticks, as milliseconds
  std::uint16_t PttHoldMs = 0;
  // The keying options (keyer_control.h, paddle.h).
  PaddleMode Paddle = PaddleMode::IambicB;
  bool PaddleReverse = false;
  std::uint16_t DitDahRatio = 50;
  std::uint16_t FarnsworthWpm = 0;
  std::uint16_t KeyCompensationMs = 0;
};
KeyerSettings ReadKeyerSettings();

// The sequencer raises a flag at the end of each character (and of each
// text); TakeCharSent reads and clears it in one step, so a raise between
// the two is never lost; it takes the lock, which first brings the ticks
// slept through up to date. RaiseCharSent raises it for a repaint of the
// console, without the lock. Any thread.
bool TakeCharSent();
void RaiseCharSent();
