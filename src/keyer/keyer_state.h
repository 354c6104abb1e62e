// The keying engine's state: one process-wide instance (Keyer) that only the
// engine's own files touch. Front-ends use the engine's operations
// (keyer_control.h, text_queue.h, front_end_ops.h, ...) instead; tests read
// the state to check what the engine did and start it afresh with
// ResetKeyerState.
//
// Every field is read and written under the engine lock (EngineLock,
// engine.h), except CharSentFlag and Holds, which are atomic.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>

#include "encoding/element_codes.h"
#include "keyer/paddle_mode.h"
#include "keyer/send_buffer.h"

inline constexpr std::uint16_t CharSpacePercent = 100;
inline constexpr std::uint16_t WordSpacePercent = 100;

// The holds on the lines (KeyerState::Holds).
inline constexpr std::uint8_t HoldStop = 1;  // the process is stopping or stopped
inline constexpr std::uint8_t HoldExit = 2;  // the program is ending
static_assert(std::atomic<std::uint8_t>::is_always_lock_free,
              "the holds are set in signal handlers");

// Discards MarkState remembers: a mark behind this many later discards
// still tells keyed from discarded.
inline constexpr int RememberedDiscards = 32;

// Stamps From + 1 .. To, discarded together by one return to rest.
struct DiscardedTags {
  std::uint32_t From = 0;
  std::uint32_t To = 0;
};

struct KeyerState {
  // Send buffer: position p (1..4096) is SendBuffer[p - 1].
  std::array<std::uint8_t, BufferPositions> SendBuffer{};
  std::uint16_t ReadPos = 1;
  std::uint16_t WriteSlot = 1;
  std::uint16_t PaddleWritePos = 1;
  bool PaddleReady = false;
  // Set by the sequencer at every ElemEndChar; taken by the console's refresh
  // timer (TakeCharSent).
  std::atomic<bool> CharSentFlag{false};
  std::uint16_t LoopCount = 0;
  std::uint16_t LoopMax = 15;

  // Start-up, timing and control.
  bool EngineStarted = false;
  std::uint16_t TimerPeriodMs = 0;
  std::uint16_t TickMicros = 0;  // 0 until KeyerInit: SetWPM and SetPTTTimes do nothing
  std::uint16_t Wpm = 25;
  std::uint16_t WeightPercent = 50;
  std::uint16_t DitTicks = 48;
  std::uint16_t DahTicks = 144;
  std::uint16_t GapTicks = 48;
  std::uint16_t CharGapTicks = 144;
  std::uint16_t PttDelayTicks = 50;
  std::uint16_t PttHoldTicks = 50;
  std::uint32_t PttHoldCountdown = 0;
  std::uint32_t LoopWaitTicks = 2000;
  bool SideToneOn = true;
  bool PttEnabled = false;
  bool SequencerRunning = false;
  std::uint32_t TickCountdown = 0;

  // Port output.
  std::uint16_t KeyPort = 890;  // 0x37A, control register of LPT1
  std::uint16_t PttPort = 888;  // 0x378, data register of LPT1
  std::uint8_t PttMask = 8;     // data bit 3
  bool PttOn = false;
  std::uint16_t PitchHz = 800;

  // Paddle.
  std::uint16_t PaddlePort = 0;  // status register; 0 = no paddle
  std::uint8_t DitElement = ElemDit;
  std::uint8_t DahElement = ElemDah;
  std::uint16_t PaddleWaitCountdown = 0;

  // Keying options. Their defaults key exactly as the engine did without
  // them; KeyerInit restores them.
  ::PaddleMode PaddleMode = ::PaddleMode::IambicB;
  std::uint16_t DitDahRatio = 50;   // dah = 3 * DitDahRatio / 50 dits (33..66)
  std::uint16_t FarnsworthWpm = 0;  // overall speed of the spacing; 0 = off
  std::uint16_t KeyCompensationMs = 0;
  std::uint16_t KeyCompTicks = 0;          // added to every dit and dah
  std::uint16_t KeyCompOwed = 0;           // taken from the gap after the last key-down
  bool PaddleSqueezeQueued = false;        // the last paddle element was queued by a squeeze
  std::uint8_t PaddleLastContacts = 0x30;  // Ultimatic: the previous poll's reading
  std::uint8_t PaddleLatestContact = 0;    // Ultimatic: the contact closed last, 0 = none
  bool StraightKeyClosed = false;          // Bug: the dah contact, as last polled

  // Our own bookkeeping, not part of the keyed behaviour.
  // Holds on the lines (HoldStop, HoldExit), taken by a signal handler
  // without the lock: while one is set, PortOut drops every write and the
  // sequencer stands still (keyer_control.h, KeyerSuspend).
  std::atomic<std::uint8_t> Holds{0};
  bool RestTickDone = false;  // the last tick performed the reset at rest
  int LockDepth = 0;          // nesting of EngineLock on the owning thread

  // For "has this text been keyed" (QueueMark, send_buffer.h): QueueChar
  // stamps each slot it writes with the next QueueTag; the sequencer keeps the
  // highest stamp whose ElemEndChar it has read; BufferReset counts returns to
  // rest, and after one whatever was queued before has been keyed or
  // discarded: the stamps above KeyedTag (and above DiscardedUpTo, those
  // already settled) are discarded then, and the last RememberedDiscards such
  // ranges are kept so a mark can tell which of the two it was.
  std::array<std::uint32_t, SlotCount> SlotTags{};
  std::uint32_t QueueTag = 0;
  std::uint32_t KeyedTag = 0;
  std::uint64_t BufferResets = 0;
  std::uint32_t DiscardedUpTo = 0;
  std::uint64_t Discards = 0;
  std::array<DiscardedTags, RememberedDiscards> RecentDiscards{};
};

extern KeyerState Keyer;

// Returns every engine variable to its value before KeyerInit and fills the
// send buffer with 0. Tests and the keyer session of the render tool only;
// never while a timer runs.
void ResetKeyerState();
