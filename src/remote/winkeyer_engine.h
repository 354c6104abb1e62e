// What the WinKeyer front-end needs of the keying engine, as one small
// interface: queue a character's keys only where the run being sent has room
// and learn later whether they were keyed, hold the key for a tune, switch
// PTT, set the keyer's settings and take them back, and follow the paddle.
// TavokEngine carries each call out with the engine's operations for
// front-ends (front_end_ops.h, keyer_control.h, paddle.h), each under its own
// hold of the engine lock; nothing here touches the engine's state.
//
// Threads: the WinKeyer port's thread (or a test's); each call takes the lock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "encoding/element_codes.h"
#include "keyer/paddle_mode.h"
#include "keyer/send_buffer.h"

// The engine's settings a client may change, to take back when it lets go.
struct WinKeyerEngineSettings {
  std::uint16_t Wpm = 25;
  std::uint16_t WeightPercent = 50;
  std::int32_t PitchHz = 800;
  bool SideTone = true;
  bool PaddleReverse = false;
  bool PttControl = false;  // Tavok's own PTT control (the operator's preference); read only
  PaddleMode Paddle = PaddleMode::IambicB;
  std::uint16_t DitDahRatio = 50;
  std::uint16_t FarnsworthWpm = 0;
  std::uint16_t KeyCompensationMs = 0;
  bool operator==(const WinKeyerEngineSettings&) const = default;
};

// The keyer options of the mode register and the timing commands.
struct WinKeyerKeyerOptions {
  PaddleMode Paddle = PaddleMode::IambicB;  // the mode register's bits 5 and 4
  std::uint8_t RatioPercent = 50;           // dah to dit: 50 is 3:1, 33 is 2:1, 66 is 4:1
  std::uint8_t FarnsworthWpm = 0;           // 0: no Farnsworth spacing
  std::uint8_t CompensationMs = 0;          // added to every element, taken from the gaps
  std::uint8_t FirstExtensionMs = 0;        // added to the first element after key up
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
  virtual void SetPaddleReverse(bool reverse) = 0;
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
  void SetPaddleReverse(bool reverse) override;
  void SetKeyerOptions(const WinKeyerKeyerOptions& options) override;
  WinKeyerEngineSettings Settings() override;
  void Restore(const WinKeyerEngineSettings& settings) override;
  std::size_t TakePaddleElements(std::uint64_t* seen, ElementCode* out, std::size_t max) override;
  std::uint64_t PaddleElementCount() override;
  void SetPaddleWake(void (*wake)(void* context), void* context) override;

  // The options as the last client set them (the first extension is one the
  // engine does not key).
  const WinKeyerKeyerOptions& KeyerOptions() const { return options_; }

 private:
  WinKeyerKeyerOptions options_;
};
