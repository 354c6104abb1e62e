// The keying engine's state and its binding to the platform. The engine is one
// process-wide instance: module-level state (Keyer) and free operations, as
// the original keyer was. Tests start it afresh with ResetKeyerState.
//
// Three threads share this state: the UI thread (text writers, control
// operations, settings), the timer thread (SequencerTick) and the paddle
// thread (PaddlePoll). Every unit that must be atomic runs under the one
// engine lock (EngineLock), held for microseconds. Nothing under the lock
// allocates, logs, or makes a system call other than a device's line change.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>

#include "keyer/element_codes.h"
#include "core/engine_mutex.h"

class IoSpace;
class TickTimer;

inline constexpr int SlotSize = 16;          // element codes per character slot
inline constexpr int SlotCount = 256;        // character slots in the send buffer
inline constexpr int BufferPositions = 4096;  // SlotSize * SlotCount, 1-based

inline constexpr std::uint16_t CharSpacePercent = 100;
inline constexpr std::uint16_t WordSpacePercent = 100;
inline constexpr std::uint8_t KeyDownValue = 1;  // control register bit 0
inline constexpr std::uint8_t KeyUpValue = 0;
inline constexpr std::uint8_t AuxBit = 0x80;      // control register bit 7
inline constexpr std::uint32_t TimerClockHz = 1193180;  // PC/AT interval timer input

struct KeyerState {
  // Send buffer: position p (1..4096) is SendBuffer[p - 1].
  std::array<std::uint8_t, BufferPositions> SendBuffer{};
  std::uint16_t ReadPos = 1;
  std::uint16_t WriteSlot = 1;
  std::uint16_t PaddleWritePos = 1;
  bool PaddleReady = false;
  // Set by the sequencer at every ElemEndChar; read and cleared by the
  // console's refresh timer without the lock.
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

  // Our own bookkeeping, not part of the keyed behaviour.
  bool RestTickDone = false;  // the last tick performed the reset at rest
  int LockDepth = 0;          // nesting of EngineLock on the owning thread

  // For "has this text been keyed" (QueueMark, send_buffer.h): QueueChar
  // stamps each slot it writes with the next QueueTag; the sequencer keeps the
  // highest stamp whose ElemEndChar it has read; BufferReset counts returns to
  // rest (after one, whatever was queued before has been keyed or discarded).
  std::array<std::uint32_t, SlotCount> SlotTags{};
  std::uint32_t QueueTag = 0;
  std::uint32_t KeyedTag = 0;
  std::uint64_t BufferResets = 0;
};

extern KeyerState Keyer;

struct KeyerPlatform {
  IoSpace* Io = nullptr;        // nullptr: every read gives 0xFF, writes vanish
  TickTimer* Timer = nullptr;   // nullptr: KeyerInit starts no timer
  EngineMutex* Lock = nullptr;  // nullptr: a plain recursive mutex
};

// Binds the engine to its I/O space, tick source and lock. UI thread, before
// KeyerInit (or while the timer is stopped); Io may be swapped later under the
// lock with SetKeyerIo.
void SetKeyerPlatform(const KeyerPlatform& platform);
const KeyerPlatform& GetKeyerPlatform();
void SetKeyerIo(IoSpace* io);

// Returns every engine variable to its value before KeyerInit and fills the
// send buffer with 0. Tests and the render tool only; never while a timer runs.
void ResetKeyerState();

// Scoped hold of the engine lock. The outermost hold of an operation first
// lets the timer account the quiet ticks that have fallen due (a timer
// sleeping through them has not run them); when it ends, the timer is told
// of the change and woken from its park, or from a sleep that the operation
// has cut short.
class EngineLock {
 public:
  EngineLock() noexcept;
  ~EngineLock();
  EngineLock(const EngineLock&) = delete;
  EngineLock& operator=(const EngineLock&) = delete;

  // The hold the tick itself takes: it never wakes the timer.
  struct ForTick {};
  explicit EngineLock(ForTick) noexcept;

 private:
  bool wakes_;
};
