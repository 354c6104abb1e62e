// What the WinKeyer front-end needs of the keying engine, as one small
// interface: queue a character's keys only where the run being sent has room
// and learn later whether they were keyed, hold the key for a tune, switch
// PTT, set the keyer's settings and take them back, and follow the paddle.
// TavokEngine carries each call out on Tavok's engine with its public
// operations, each under its own hold of the engine lock; nothing here touches
// the engine's state.
//
// The keyer options a WinKeyer client sets and the engine does not have yet
// (iambic mode B, Ultimatic and bug modes, the dit/dah ratio, Farnsworth
// spacing, key compensation) reach the engine through SetKeyerOptions alone.
//
// Threads: the WinKeyer port's thread (or a test's); each call takes the lock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "keyer/element_codes.h"
#include "keyer/send_buffer.h"

// The engine's settings a client may change, to take back when it lets go.
struct WinKeyerEngineSettings {
  std::uint16_t Wpm = 25;
  std::uint16_t WeightPercent = 50;
  std::int32_t PitchHz = 800;
  bool SideTone = true;
  bool PaddleReverse = false;
  bool PttControl = false;  // Tavok's own PTT control (the operator's preference)
  bool operator==(const WinKeyerEngineSettings&) const = default;
};

enum class WinKeyerPaddleMode : std::uint8_t { IambicB, IambicA, Ultimatic, Bug };

// The keyer options of the mode register and the timing commands.
struct WinKeyerKeyerOptions {
  WinKeyerPaddleMode PaddleMode = WinKeyerPaddleMode::IambicB;
  std::uint8_t RatioPercent = 50;     // dah to dit: 50 is 3:1, 33 is 2:1, 66 is 4:1
  std::uint8_t FarnsworthWpm = 0;     // 0: no Farnsworth spacing
  std::uint8_t CompensationMs = 0;    // added to every element, taken from the gaps
  std::uint8_t FirstExtensionMs = 0;  // added to the first element after key up
  bool operator==(const WinKeyerKeyerOptions&) const = default;
};

enum class WinKeyerMark : std::uint8_t { Pending, Keyed, Discarded };

class WinKeyerEngine {
 public:
  virtual ~WinKeyerEngine() = default;

  // Queues keys (code-table bytes) behind what is queued, as one unit, if the
  // run being sent has room for all of them; *end is then their mark.
  virtual bool QueueKeys(std::string_view keys, QueueMark* end) = 0;
  // Whether the keys up to mark have been keyed, are still to be, or were
  // thrown away (an abort, the paddle taking over) before they were.
  virtual WinKeyerMark StateOf(const QueueMark& mark) = 0;
  // Ends what is queued and being sent, the element under way included.
  virtual void AbortSending() = 0;
  virtual void SetPaused(bool paused) = 0;
  virtual void TuneKey(bool down) = 0;
  virtual void SetPtt(bool on) = 0;

  virtual void SetSpeed(std::uint16_t wpm) = 0;  // 1..60
  virtual void SetWeight(std::uint16_t percent) = 0;
  virtual void SetPitch(std::int32_t hz) = 0;
  virtual void SetSideTone(bool on) = 0;
  // Dit and dah paddles swapped against the operator's own wiring.
  virtual void SetPaddleSwap(bool swapped) = 0;
  virtual void SetKeyerOptions(const WinKeyerKeyerOptions& options) = 0;
  virtual WinKeyerEngineSettings Settings() = 0;
  virtual void Restore(const WinKeyerEngineSettings& settings) = 0;

  // The paddle's elements after the first *seen (see paddle_watch.h).
  virtual std::size_t TakePaddleElements(std::uint64_t* seen, ElementCode* out,
                                         std::size_t max) = 0;
  virtual std::uint64_t PaddleElementCount() = 0;
  // Called on the paddle thread after it wrote an element; nullptr: none.
  virtual void SetPaddleWake(void (*wake)(void* context), void* context) = 0;
};

// The interface on Tavok's engine.
class TavokEngine final : public WinKeyerEngine {
 public:
  // operatorReverse: the operator's paddle reverse setting, which a client's
  // paddle swap turns round and Restore gives back.
  explicit TavokEngine(bool operatorReverse = false);

  bool QueueKeys(std::string_view keys, QueueMark* end) override;
  WinKeyerMark StateOf(const QueueMark& mark) override;
  void AbortSending() override;
  void SetPaused(bool paused) override;
  void TuneKey(bool down) override;
  void SetPtt(bool on) override;
  void SetSpeed(std::uint16_t wpm) override;
  void SetWeight(std::uint16_t percent) override;
  void SetPitch(std::int32_t hz) override;
  void SetSideTone(bool on) override;
  void SetPaddleSwap(bool swapped) override;
  void SetKeyerOptions(const WinKeyerKeyerOptions& options) override;
  WinKeyerEngineSettings Settings() override;
  void Restore(const WinKeyerEngineSettings& settings) override;
  std::size_t TakePaddleElements(std::uint64_t* seen, ElementCode* out, std::size_t max) override;
  std::uint64_t PaddleElementCount() override;
  void SetPaddleWake(void (*wake)(void* context), void* context) override;

  // The options as the last client set them (the engine does not key them yet).
  const WinKeyerKeyerOptions& KeyerOptions() const { return options_; }

 private:
  bool operatorReverse_;
  bool reversed_;  // the reverse setting last given to the engine
  WinKeyerKeyerOptions options_;
  // For the room left in the run: every QueueChar moves the queue tag on by
  // one and the write slot with it, and every return to rest puts the write
  // slot back to 1. lowTag_ is a tag known to be no later than the last
  // return to rest, so the write slot is at most 1 + tag - lowTag_.
  std::uint32_t seenTag_ = 0;
  std::uint64_t seenResets_ = 0;
  std::uint32_t lowTag_ = 0;
};
