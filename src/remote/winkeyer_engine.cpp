/*
 * Carries the WinKeyer front-end's calls over to the keying engine's free functions, whose leading
 * :: keeps a method of the same name from calling itself. A mark that QueueKeys hands out is what
 * StateOf is later asked about, and what Settings reads is in the form Restore puts back. The only
 * state kept here is the client's keyer options, stored by SetKeyerOptions and reset by Restore.
 */
#include "remote/winkeyer_engine.h"

#include "keyer/engine.h"
#include "keyer/front_end_ops.h"
#include "keyer/keyer_control.h"
#include "keyer/paddle.h"
#include "keyer/paddle_watch.h"
#include "keyer/port_output.h"

// On false, *end is left as it was, so the caller must not ask StateOf about it.
bool TavokEngine::QueueKeys(std::string_view keys, QueueMark* end) {
  const std::optional<QueueMark> mark = ::QueueKeys(keys, QueueWrap::None);
  if (!mark) return false;
  *end = *mark;
  return true;
}

WinKeyerMark TavokEngine::StateOf(const QueueMark& mark) {
  switch (MarkState(mark)) {
    case QueueMarkState::Pending:
      return WinKeyerMark::Pending;
    case QueueMarkState::Keyed:
      return WinKeyerMark::Keyed;
    case QueueMarkState::Discarded:
      break;
  }
  return WinKeyerMark::Discarded;
}

void TavokEngine::AbortSending() {
  AbortAtOnce();
}

void TavokEngine::SetPaused(bool paused) {
  if (paused) {
    PauseSending();
  } else {
    ResumeSending();
  }
}

// One hold spans reading PTT and switching the key, so no other holder of the lock can change PTT
// in between.
void TavokEngine::TuneKey(bool down) {
  EngineLock lock;
  // PTT is the session's: it stays as it stands around the tune.
  const bool ptt = PTTState();
  if (down) {
    TuneStart(false);
    if (ptt) SetPTT(true);  // Tavok's own PTT control drops it when pausing
    TuneKeyDown();
  } else {
    TuneStop(!ptt);
  }
}

void TavokEngine::SetPtt(bool on) {
  SetPTT(on);
}

void TavokEngine::SetSpeed(std::uint16_t wpm) {
  SetWPM(wpm);
}

void TavokEngine::SetWeight(std::uint16_t percent) {
  ::SetWeight(percent);
}

void TavokEngine::SetPitch(std::int32_t hz) {
  ::SetPitch(hz);
}

void TavokEngine::SetSideTone(bool on) {
  ::SetSideTone(on);
}

void TavokEngine::SetPaddleReverse(bool reverse) {
  ::SetPaddleReverse(reverse);
}

// The options change under one hold. FirstExtensionMs is only remembered in options_; the other
// four are passed to the engine.
void TavokEngine::SetKeyerOptions(const WinKeyerKeyerOptions& o) {
  EngineLock lock;
  options_ = o;
  SetPaddleMode(o.Paddle);
  SetDitDahRatio(o.RatioPercent);
  SetFarnsworthWpm(o.FarnsworthWpm);
  SetKeyCompensation(o.CompensationMs);
}

WinKeyerEngineSettings TavokEngine::Settings() {
  const KeyerSettings k = ReadKeyerSettings();
  WinKeyerEngineSettings s;
  s.Wpm = k.Wpm;
  s.WeightPercent = k.WeightPercent;
  s.PitchHz = k.PitchHz;
  s.SideTone = k.SideTone;
  s.PaddleReverse = k.PaddleReverse;
  s.PttControl = k.PttEnabled;
  s.Paddle = k.Paddle;
  s.DitDahRatio = k.DitDahRatio;
  s.FarnsworthWpm = k.FarnsworthWpm;
  s.KeyCompensationMs = k.KeyCompensationMs;
  return s;
}

// PttControl is not written back: it is the operator's preference, which a client can read but not
// change.
void TavokEngine::Restore(const WinKeyerEngineSettings& s) {
  EngineLock lock;
  ::SetWeight(s.WeightPercent);
  SetWPM(s.Wpm);
  ::SetPitch(s.PitchHz);
  ::SetSideTone(s.SideTone);
  ::SetPaddleReverse(s.PaddleReverse);
  SetPaddleMode(s.Paddle);
  SetDitDahRatio(s.DitDahRatio);
  SetFarnsworthWpm(s.FarnsworthWpm);
  SetKeyCompensation(s.KeyCompensationMs);
  // Back to the defaults, not to the values in s, since these are a client's options and its hold
  // has ended.
  options_ = {};
}

std::size_t TavokEngine::TakePaddleElements(std::uint64_t* seen, ElementCode* out,
                                            std::size_t max) {
  return ::TakePaddleElements(seen, out, max);
}

std::uint64_t TavokEngine::PaddleElementCount() {
  return ::PaddleElementCount();
}

void TavokEngine::SetPaddleWake(void (*wake)(void*), void* context) {
  SetPaddleWatcher(wake, context);
}
