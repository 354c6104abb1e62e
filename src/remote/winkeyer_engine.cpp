#include "remote/winkeyer_engine.h"

#include "encoding/message_loading.h"
#include "keyer/engine.h"
#include "keyer/keyer_control.h"
#include "keyer/paddle.h"
#include "keyer/paddle_watch.h"
#include "keyer/port_output.h"
#include "keyer/tune.h"
#include "remote/remote_session.h"

namespace {

constexpr std::uint32_t UsableSlots = SlotCount - 1;  // the last one takes the end marker

}  // namespace

TavokEngine::TavokEngine(bool operatorReverse)
    : operatorReverse_(operatorReverse), reversed_(operatorReverse) {
  EngineLock lock;
  const QueueMark m = LastQueuedMark();
  seenTag_ = m.Tag;
  seenResets_ = m.Resets;
  // Until the first return to rest is seen, take the run to be as full as the
  // tags allow.
  lowTag_ = m.Tag > UsableSlots ? m.Tag - UsableSlots : 0;
}

bool TavokEngine::QueueKeys(std::string_view keys, QueueMark* end) {
  EngineLock lock;
  const QueueMark now = LastQueuedMark();
  if (now.Resets != seenResets_) {
    lowTag_ = seenTag_;
    seenResets_ = now.Resets;
  }
  seenTag_ = now.Tag;
  std::uint32_t used;
  if (PendingChars() == 0) {
    // The write slot is 1. While a run is under way from there (a whole load,
    // a paddle run) a queued character would cut into it: wait for its end.
    if (IsSending()) return false;
    lowTag_ = now.Tag;
    used = 0;
  } else {
    used = now.Tag - lowTag_;
  }
  if (used + keys.size() > UsableSlots) return false;
  for (char c : keys) QueueChar(static_cast<std::uint8_t>(c));
  *end = LastQueuedMark();
  seenTag_ = end->Tag;
  return true;
}

WinKeyerMark TavokEngine::StateOf(const QueueMark& mark) {
  EngineLock lock;
  // The same mark taken after the last return to rest asks only whether the
  // sequencer has read the characters' ends.
  const QueueMark sinceRest{mark.Tag, LastQueuedMark().Resets};
  if (QueueMarkPassed(sinceRest)) return WinKeyerMark::Keyed;
  return QueueMarkPassed(mark) ? WinKeyerMark::Discarded : WinKeyerMark::Pending;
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

void TavokEngine::TuneKey(bool down) {
  ::TuneKey(down);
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

void TavokEngine::SetPaddleSwap(bool swapped) {
  reversed_ = operatorReverse_ != swapped;
  SetPaddleReverse(reversed_);
}

void TavokEngine::SetKeyerOptions(const WinKeyerKeyerOptions& options) {
  // The one place the keyer options meet the engine. The engine keys its own
  // iambic mode with a 3:1 ratio and no Farnsworth spacing or compensation,
  // so the options are kept until it offers setters for them.
  options_ = options;
}

WinKeyerEngineSettings TavokEngine::Settings() {
  const RemoteDefaults d = DefaultsFromEngine();
  WinKeyerEngineSettings s;
  s.Wpm = d.Wpm;
  s.WeightPercent = d.WeightPercent;
  s.PitchHz = d.PitchHz;
  s.SideTone = d.SideTone;
  s.PaddleReverse = reversed_;
  s.PttControl = PttWrap("").size() == 2;  // "()" when PTT control is on
  return s;
}

void TavokEngine::Restore(const WinKeyerEngineSettings& s) {
  EngineLock lock;
  ::SetWeight(s.WeightPercent);
  SetWPM(s.Wpm);
  ::SetPitch(s.PitchHz);
  ::SetSideTone(s.SideTone);
  reversed_ = s.PaddleReverse;
  SetPaddleReverse(reversed_);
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
