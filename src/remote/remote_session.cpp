#include "remote/remote_session.h"

#include <algorithm>

#include "keyer/engine.h"
#include "keyer/front_end_ops.h"
#include "keyer/keyer_control.h"
#include "keyer/port_output.h"

namespace {

constexpr const char* NullDevice = "null";

}  // namespace

RemoteDefaults DefaultsFromEngine() {
  const KeyerSettings s = ReadKeyerSettings();
  RemoteDefaults d;
  d.Wpm = s.Wpm;
  d.WeightPercent = s.WeightPercent;
  d.PitchHz = s.PitchHz;
  d.SideTone = s.SideTone;
  d.PttDelayMs = s.PttDelayMs;
  d.PttHoldMs = s.PttHoldMs;
  return d;
}

RemoteSession::RemoteSession(const RemoteAlphabet& alphabet, RemoteHost* host)
    : alphabet_(alphabet), host_(host) {}

void RemoteSession::SetDefaults(const RemoteDefaults& defaults) {
  std::lock_guard lock(configMutex_);
  defaults_ = defaults;
}

void RemoteSession::SetDeviceNames(std::vector<std::string> names) {
  std::lock_guard lock(configMutex_);
  deviceNames_ = std::move(names);
}

void RemoteSession::Handle(std::string_view datagram, const RemotePeer& from,
                           std::vector<RemoteReply>& out) {
  RemoteRequest r = ParseRemoteRequest(datagram);
  using K = RemoteRequestKind;
  switch (r.Kind) {
    case K::Dropped:
      Drop(r.Drop);
      return;
    case K::Text:
      Enqueue(r.Text, from);
      return;
    case K::Reset:
      Reset();
      return;
    case K::Speed:
      SetWPM(static_cast<std::uint16_t>(r.Value));
      if (host_ != nullptr) host_->SpeedChanged();
      return;
    case K::Tone:
      if (r.Value > 0) SetPitch(r.Value);
      SetSideTone(r.Value > 0);
      return;
    case K::Abort:
      Abort(out);
      return;
    case K::Exit:
      if (host_ != nullptr) host_->ExitRequested();
      return;
    case K::WordMode:
      wordMode_ = true;
      return;
    case K::Weight:
      SetWeight(WeightPercentOf(r.Value));
      return;
    case K::Device:
      SelectDevice(r.Text);
      return;
    case K::Ptt:
      SetPtt(r.Value != 0);
      return;
    case K::Tune:
      if (r.Value > 0 && tune_ == TunePhase::Off) {
        tune_ = TunePhase::Queued;
        tuneMs_ = 1000u * static_cast<std::uint64_t>(r.Value);
      }
      return;
    case K::PttDelay: {
      EngineLock lock;  // the hold read and kept as one unit
      SetPTTTimes(static_cast<std::uint16_t>(r.Value), ReadKeyerSettings().PttHoldMs);
      return;
    }
    case K::Reply:
      armed_ = PendingReply{from, "h" + r.Text + "\r\n"};
      return;
  }
}

void RemoteSession::Enqueue(const std::string& text, const RemotePeer& from) {
  RemoteText t = TranslateRemoteText(text, alphabet_);
  std::optional<PendingReply> reply;
  if (t.Echo) {
    reply = PendingReply{from, t.EchoText + "\r\n"};  // replaces an ESC h, as in cwdaemon
  } else {
    reply = armed_;
  }
  std::size_t pieces = (t.Keys.size() + MaxPieceBytes - 1) / MaxPieceBytes;
  if (pieces == 0 && reply) pieces = 1;  // nothing to key, but a reply to send in turn
  const std::size_t replies =
      waiting_.size() + (reply ? 1 : 0) +
      std::count_if(queue_.begin(), queue_.end(), [](const Piece& p) { return p.Reply; });
  if (queue_.size() + pieces > MaxQueuedPieces || queuedBytes_ + t.Keys.size() > MaxQueuedBytes ||
      replies > MaxWaitingReplies) {
    Drop(RemoteDrop::QueueFull);
    return;
  }
  armed_.reset();
  for (std::size_t i = 0; i < pieces; ++i) {
    Piece p;
    p.Keys = t.Keys.substr(i * MaxPieceBytes, MaxPieceBytes);
    if (i + 1 == pieces) p.Reply = reply;
    queue_.push_back(std::move(p));
  }
  queuedBytes_ += t.Keys.size();
}

bool RemoteSession::Feed(const Piece& piece) {
  // The PTT wrap QueueText gives typed text, unless a client holds PTT on.
  // The keys hold no backslash, so QueueText's escapes would change nothing.
  const QueueWrap wrap = manualPtt_ ? QueueWrap::None : QueueWrap::PttControl;
  // PTT control is switched on and off on the UI thread, by the operator:
  // read with the queueing, it stands for the wrap QueueKeys gives.
  const bool wrapped =
      wrap == QueueWrap::PttControl && !piece.Keys.empty() && ReadKeyerSettings().PttEnabled;
  const std::optional<QueueMark> mark = QueueKeys(piece.Keys, wrap);
  if (!mark) return false;
  lastMark_ = *mark;
  if (host_ != nullptr && !piece.Keys.empty()) {
    const std::string keys = wrapped ? "(" + piece.Keys + ")" : piece.Keys;
    host_->TextQueued(mark->Tag - static_cast<std::uint32_t>(keys.size()) + 1, keys, wrapped);
  }
  return true;
}

bool RemoteSession::InFlight() const {
  return !queue_.empty() || !QueueMarkPassed(lastMark_);
}

void RemoteSession::Service(std::uint64_t nowMs, std::vector<RemoteReply>& out) {
  while (!queue_.empty() && Feed(queue_.front())) {
    Piece& p = queue_.front();
    if (p.Reply) waiting_.push_back({std::move(*p.Reply), lastMark_});
    queuedBytes_ -= p.Keys.size();
    queue_.pop_front();
  }
  while (!waiting_.empty() && QueueMarkPassed(waiting_.front().Mark)) {
    out.push_back({waiting_.front().Reply.Peer, std::move(waiting_.front().Reply.Text)});
    waiting_.pop_front();
  }
  if (pttOffAfter_ && QueueMarkPassed(*pttOffAfter_)) {
    pttOffAfter_.reset();
    if (!manualPtt_) SetPTT(false);
  }
  ServiceTune(nowMs);
}

bool RemoteSession::Busy() const {
  return !queue_.empty() || !waiting_.empty() || pttOffAfter_.has_value() ||
         tune_ != TunePhase::Off;
}

int RemoteSession::DueInMs(std::uint64_t nowMs, int pollMs) const {
  if (!queue_.empty() || !waiting_.empty() || pttOffAfter_.has_value() ||
      tune_ == TunePhase::Queued) {
    return pollMs;
  }
  if (tune_ == TunePhase::Off) return -1;
  if (tuneUntil_ <= nowMs) return 0;
  return static_cast<int>(std::min<std::uint64_t>(tuneUntil_ - nowMs, 60000));
}

void RemoteSession::SetPtt(bool on) {
  if (on) {
    pttOffAfter_.reset();
    manualPtt_ = true;
    SetPTT(true);
    return;
  }
  if (!manualPtt_) return;  // only what a client switched on
  manualPtt_ = false;
  // Text queued meanwhile carries no PTT wrap: PTT goes off behind it.
  if (InFlight()) {
    pttOffAfter_ = lastMark_;
  } else {
    SetPTT(false);
  }
}

void RemoteSession::Reset() {
  EndTune();
  // A reset ends what the network sent, never the operator's own typing.
  if (InFlight()) AbortSending();
  queue_.clear();
  queuedBytes_ = 0;
  armed_.reset();
  waiting_.clear();
  if (manualPtt_ || pttOffAfter_) SetPTT(false);
  manualPtt_ = false;
  pttOffAfter_.reset();
  wordMode_ = false;
  RemoteDefaults d;
  {
    std::lock_guard lock(configMutex_);
    d = defaults_;
  }
  SetWeight(d.WeightPercent);
  SetWPM(d.Wpm);
  SetPitch(d.PitchHz);
  SetSideTone(d.SideTone);
  SetPTTTimes(d.PttDelayMs, d.PttHoldMs);
  if (host_ != nullptr) host_->SpeedChanged();
}

void RemoteSession::Abort(std::vector<RemoteReply>& out) {
  if (wordMode_) return;
  // Every client still waiting for a reply learns that its text was cut.
  if (armed_) out.push_back({armed_->Peer, BreakReply});
  for (const Piece& p : queue_) {
    if (p.Reply) out.push_back({p.Reply->Peer, BreakReply});
  }
  for (const Waiting& w : waiting_) out.push_back({w.Reply.Peer, BreakReply});
  armed_.reset();
  queue_.clear();
  queuedBytes_ = 0;
  waiting_.clear();
  EndTune();
  AbortSending();
  if (manualPtt_ || pttOffAfter_) SetPTT(false);
  manualPtt_ = false;
  pttOffAfter_.reset();
}

void RemoteSession::SelectDevice(const std::string& requested) {
  // Clients name devices as cwdaemon's do, with or without "/dev/". Only a
  // listed name is passed on: never a path of the client's choosing.
  std::string_view name = requested;
  if (name.starts_with("/dev/")) name.remove_prefix(5);
  bool listed = name == NullDevice;
  {
    std::lock_guard lock(configMutex_);
    for (const std::string& d : deviceNames_) listed = listed || d == name;
  }
  if (!listed) {
    Drop(RemoteDrop::OutOfRange);
    return;
  }
  if (host_ != nullptr) host_->SelectDevice(std::string(name));
}

void RemoteSession::ServiceTune(std::uint64_t nowMs) {
  if (tune_ == TunePhase::Queued) {
    // A tune follows what is being sent, as in cwdaemon's tone queue.
    if (InFlight() || IsSending() || IsPaused()) return;
    EngineLock lock;
    // Paused, the sequencer leaves the key line to the tune. PTT a client
    // holds on stays on, with no delay.
    const TuneLead lead = TuneStart(!manualPtt_);
    tunePtt_ = lead.PttOn;
    if (manualPtt_) SetPTT(true);
    tune_ = TunePhase::Lead;
    tuneUntil_ = nowMs + lead.DelayMs;
  }
  if (tune_ == TunePhase::Lead && nowMs >= tuneUntil_) {
    TuneKeyDown();
    tune_ = TunePhase::Keying;
    tuneUntil_ = nowMs + tuneMs_;
  } else if (tune_ == TunePhase::Keying && nowMs >= tuneUntil_) {
    EndTune();
  }
}

void RemoteSession::EndTune() {
  if (tune_ == TunePhase::Lead || tune_ == TunePhase::Keying) TuneStop(tunePtt_);
  tune_ = TunePhase::Off;
  tunePtt_ = false;
}

void RemoteSession::Release() {
  EndTune();
  if (manualPtt_ || pttOffAfter_) SetPTT(false);
  manualPtt_ = false;
  pttOffAfter_.reset();
}
