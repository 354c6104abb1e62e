#include "remote/remote_session.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <algorithm>

#include "keyer/engine.h"
#include "keyer/front_end_ops.h"
#include "keyer/keyer_control.h"
#include "keyer/port_output.h"

namespace {

constexpr const char* NullDevice = "null";

// "127.0.0.1:40123", "[::1]:40123".
std::string PeerText(const RemotePeer& peer) {
  char host[INET6_ADDRSTRLEN] = "?";
  sockaddr_storage address{};
  std::copy_n(peer.Address.begin(), std::min<std::size_t>(peer.Length, sizeof address),
              reinterpret_cast<std::uint8_t*>(&address));
  if (address.ss_family == AF_INET) {
    const auto* v4 = reinterpret_cast<const sockaddr_in*>(&address);
    inet_ntop(AF_INET, &v4->sin_addr, host, sizeof host);
    return std::string(host) + ":" + std::to_string(ntohs(v4->sin_port));
  }
  if (address.ss_family == AF_INET6) {
    const auto* v6 = reinterpret_cast<const sockaddr_in6*>(&address);
    inet_ntop(AF_INET6, &v6->sin6_addr, host, sizeof host);
    return "[" + std::string(host) + "]:" + std::to_string(ntohs(v6->sin6_port));
  }
  return host;
}

// A reply as a log shows it: without its CR LF.
std::string ReplyText(const std::string& reply) {
  std::string text = reply;
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return "\"" + text + "\"";
}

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

void RemoteSession::SetKeyingFailed(std::function<bool()> failed) {
  keyingFailed_ = std::move(failed);
}

void RemoteSession::SetLog(std::function<void(const std::string&)> log) {
  log_ = std::move(log);
}

void RemoteSession::Handle(std::string_view datagram, const RemotePeer& from, std::uint64_t nowMs,
                           std::vector<RemoteReply>& out) {
  RemoteRequest r = ParseRemoteRequest(datagram);
  if (log_) {
    std::string line = "from " + PeerText(from) + ": " + RemoteDatagramText(datagram);
    if (r.Kind == RemoteRequestKind::Dropped) {
      line += " (dropped: " + std::string(RemoteDropText(r.Drop)) + ")";
    }
    Log(line);
  }
  using K = RemoteRequestKind;
  switch (r.Kind) {
    case K::Dropped:
      Drop(r.Drop);
      return;
    case K::Text:
      Enqueue(r.Text, from);
      return;
    case K::Reset:
      Reset(nowMs);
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
      Abort(nowMs, out);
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
      SetPtt(r.Value != 0, nowMs);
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
  // Nothing to key, but a reply to send (or a line to log) in turn.
  if (pieces == 0 && (reply || log_)) pieces = 1;
  const std::size_t replies =
      waiting_.size() + (reply ? 1 : 0) +
      std::count_if(queue_.begin(), queue_.end(), [](const Piece& p) { return p.Reply; });
  if (queue_.size() + pieces > MaxQueuedPieces || queuedBytes_ + t.Keys.size() > MaxQueuedBytes ||
      replies > MaxWaitingReplies) {
    Drop(RemoteDrop::QueueFull);
    Log("queue full: the text is dropped");
    return;
  }
  armed_.reset();
  for (std::size_t i = 0; i < pieces; ++i) {
    Piece p;
    p.Keys = t.Keys.substr(i * MaxPieceBytes, MaxPieceBytes);
    if (i + 1 == pieces) {
      p.Reply = reply;
      if (log_) p.Logged = text;
    }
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

void RemoteSession::FeedQueue(std::uint64_t nowMs) {
  // Behind a held PTT change, text waits its turn.
  if (pttHeld_ || queue_.empty()) return;
  const bool pttControl = !manualPtt_ && ReadKeyerSettings().PttEnabled;
  while (!queue_.empty()) {
    // Text into an engine with PTT off switches it on: a switch like any.
    const bool switchesPtt = pttControl && !queue_.front().Keys.empty() && !PTTState();
    if (switchesPtt && !PttMayChange(nowMs)) return;
    if (!Feed(queue_.front())) return;
    if (switchesPtt) pttChangedMs_ = nowMs;
    Piece& p = queue_.front();
    if (p.Reply || !p.Logged.empty()) {
      waiting_.push_back({std::move(p.Reply), std::move(p.Logged), lastMark_});
    }
    queuedBytes_ -= p.Keys.size();
    queue_.pop_front();
  }
}

void RemoteSession::Service(std::uint64_t nowMs, std::vector<RemoteReply>& out) {
  if (pttHeld_ && PttMayChange(nowMs)) {
    const bool on = *pttHeld_;
    pttHeld_.reset();
    DrivePtt(on, nowMs);
  }
  const bool failed = keyingFailed_ && keyingFailed_();
  if (failed) {
    // What the engine keys now goes to the simulated port.
    for (Waiting& w : waiting_) w.Failed = true;
  }
  if (failed != holding_ && !queue_.empty()) {
    Log(failed ? "the keying device has failed: network text waits until it keys again"
               : "the keying device keys again: the waiting text goes out");
  }
  holding_ = failed && !queue_.empty();
  if (!failed) FeedQueue(nowMs);
  while (!waiting_.empty() && QueueMarkPassed(waiting_.front().Mark)) {
    Waiting& w = waiting_.front();
    if (log_) {
      const std::string text = w.Logged.empty() ? std::string() : " \"" + w.Logged + "\"";
      std::string reply;
      if (w.Reply) {
        reply = (w.Failed ? "; the reply " : "; replied ") + ReplyText(w.Reply->Text) + " to " +
                PeerText(w.Reply->Peer) + (w.Failed ? " is dropped" : "");
      }
      Log("keyed" + text +
          (w.Failed ? " on the simulated port: the keying device had failed" : "") + reply);
    }
    if (w.Reply && !w.Failed) out.push_back({w.Reply->Peer, std::move(w.Reply->Text)});
    waiting_.pop_front();
  }
  if (pttOffAfter_ && QueueMarkPassed(*pttOffAfter_) && !pttHeld_) {
    pttOffAfter_.reset();
    if (!manualPtt_) DrivePtt(false, nowMs);
  }
  ServiceTune(nowMs);
}

bool RemoteSession::Busy() const {
  return !queue_.empty() || !waiting_.empty() || pttOffAfter_.has_value() || pttHeld_.has_value() ||
         tune_ != TunePhase::Off;
}

int RemoteSession::DueInMs(std::uint64_t nowMs, int pollMs) const {
  if (!waiting_.empty() || pttOffAfter_.has_value() || tune_ == TunePhase::Queued ||
      (!queue_.empty() && !holding_ && !pttHeld_)) {
    return pollMs;
  }
  int due = -1;
  const auto sooner = [&due](std::uint64_t inMs) {
    const int ms = static_cast<int>(std::min<std::uint64_t>(inMs, 60000));
    if (due < 0 || ms < due) due = ms;
  };
  if (pttHeld_) {
    const std::uint64_t turn = *pttChangedMs_ + PttChangeMs + 1;
    sooner(turn > nowMs ? turn - nowMs : 0);
  }
  if (holding_) sooner(static_cast<std::uint64_t>(HeldPollMs));
  if (tune_ == TunePhase::Lead || tune_ == TunePhase::Keying) {
    sooner(tuneUntil_ > nowMs ? tuneUntil_ - nowMs : 0);
  }
  return due;
}

bool RemoteSession::PttMayChange(std::uint64_t nowMs) const {
  // More than PttChangeMs on a clock of whole milliseconds: at least that
  // long in real time, wherever in its millisecond each change fell.
  return !pttChangedMs_ || nowMs > *pttChangedMs_ + PttChangeMs;
}

void RemoteSession::DrivePtt(bool on, std::uint64_t nowMs) {
  if (pttHeld_ || !PttMayChange(nowMs)) {
    // Held for its turn; a later request in the meantime takes its place.
    pttHeld_ = on;
    return;
  }
  if (PTTState() == on) return;
  SetPTT(on);
  pttChangedMs_ = nowMs;
}

void RemoteSession::DropPtt(std::uint64_t nowMs) {
  pttHeld_.reset();
  if (!PTTState()) return;
  SetPTT(false);
  pttChangedMs_ = nowMs;
}

void RemoteSession::SetPtt(bool on, std::uint64_t nowMs) {
  if (on) {
    pttOffAfter_.reset();
    manualPtt_ = true;
    DrivePtt(true, nowMs);
    return;
  }
  if (!manualPtt_) return;  // only what a client switched on
  manualPtt_ = false;
  // Text queued meanwhile carries no PTT wrap: PTT goes off behind it.
  if (InFlight()) {
    pttOffAfter_ = lastMark_;
  } else {
    DrivePtt(false, nowMs);
  }
}

void RemoteSession::Reset(std::uint64_t nowMs) {
  EndTune(nowMs);
  // A reset ends what the network sent, never the operator's own typing.
  if (InFlight()) AbortSending();
  queue_.clear();
  queuedBytes_ = 0;
  armed_.reset();
  waiting_.clear();
  if (manualPtt_ || pttOffAfter_ || pttHeld_) DropPtt(nowMs);
  manualPtt_ = false;
  pttOffAfter_.reset();
  holding_ = false;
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

void RemoteSession::Abort(std::uint64_t nowMs, std::vector<RemoteReply>& out) {
  if (wordMode_) return;
  // Every client still waiting for a reply learns that its text was cut.
  if (armed_) out.push_back({armed_->Peer, BreakReply});
  for (const Piece& p : queue_) {
    if (p.Reply) out.push_back({p.Reply->Peer, BreakReply});
  }
  for (const Waiting& w : waiting_) {
    if (w.Reply) out.push_back({w.Reply->Peer, BreakReply});
  }
  armed_.reset();
  queue_.clear();
  queuedBytes_ = 0;
  waiting_.clear();
  holding_ = false;
  EndTune(nowMs);
  const bool pttWasOn = PTTState();
  AbortSending();
  if (manualPtt_ || pttOffAfter_ || pttHeld_) DropPtt(nowMs);
  if (pttWasOn && !PTTState()) pttChangedMs_ = nowMs;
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
    // A tune follows what is being sent, as in cwdaemon's tone queue, and
    // any PTT change held before it.
    if (InFlight() || IsSending() || IsPaused() || pttHeld_) return;
    EngineLock lock;
    const bool switchesPtt = !manualPtt_ && ReadKeyerSettings().PttEnabled && !PTTState();
    if (switchesPtt && !PttMayChange(nowMs)) return;
    // Paused, the sequencer leaves the key line to the tune. PTT a client
    // holds on stays on, with no delay.
    const TuneLead lead = TuneStart(!manualPtt_);
    tunePtt_ = lead.PttOn;
    if (lead.PttOn) pttChangedMs_ = nowMs;
    if (manualPtt_) SetPTT(true);
    tune_ = TunePhase::Lead;
    tuneUntil_ = nowMs + lead.DelayMs;
  }
  if (tune_ == TunePhase::Lead && nowMs >= tuneUntil_) {
    TuneKeyDown();
    tune_ = TunePhase::Keying;
    tuneUntil_ = nowMs + tuneMs_;
  } else if (tune_ == TunePhase::Keying && nowMs >= tuneUntil_) {
    EndTune(nowMs);
  }
}

void RemoteSession::EndTune(std::uint64_t nowMs) {
  if (tune_ == TunePhase::Lead || tune_ == TunePhase::Keying) {
    TuneStop(tunePtt_);
    if (tunePtt_) pttChangedMs_ = nowMs;
  }
  tune_ = TunePhase::Off;
  tunePtt_ = false;
}

void RemoteSession::Release() {
  EndTune(0);  // the end: no later switch to space out
  // PTT goes off at once, held change or not.
  pttHeld_.reset();
  if (manualPtt_ || pttOffAfter_) SetPTT(false);
  manualPtt_ = false;
  pttOffAfter_.reset();
}
