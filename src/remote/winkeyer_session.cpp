#include "remote/winkeyer_session.h"

#include <algorithm>

namespace {

constexpr std::uint8_t SerialEchoBit = 0x04;
constexpr std::uint8_t PaddleSwapBit = 0x08;
constexpr std::uint8_t PaddleEchoBit = 0x40;
constexpr std::uint8_t PinPttBit = 0x01;
constexpr std::uint8_t PinSidetoneBit = 0x02;
constexpr std::uint8_t RttyEnableBit = 0x80;  // WK3.1 RTTY mode register 1
constexpr std::uint16_t EngineMaxWpm = 60;
constexpr std::uint8_t MaxCompensationMs = 250;
constexpr std::uint8_t EepromMagic = 0xA5;
constexpr std::uint8_t EepromMessages = 24;   // the first byte behind the setup block
constexpr std::uint8_t NoSupplyReading = 50;  // ReadVcc: there is no supply to measure

std::uint64_t UnitMs(std::uint16_t wpm) {
  return 1200u / std::max<std::uint16_t>(wpm, 1);
}

constexpr std::size_t PaddleBatch = 64;  // elements taken per Service

}  // namespace

WinKeyerSession::WinKeyerSession(WinKeyerEngine& engine, const WinKeyerAlphabet& alphabet,
                                 WinKeyerVersion version)
    : engine_(engine), alphabet_(alphabet), defaultVersion_(version), version_(version) {
  paddleSeen_ = engine_.PaddleElementCount();
}

void WinKeyerSession::Receive(std::span<const std::uint8_t> bytes, std::uint64_t now,
                              std::string& out) {
  for (std::uint8_t b : bytes) {
    if (std::optional<WinKeyerCommand> c = decoder_.Feed(b)) Handle(*c, out);
  }
  Service(now, out);
}

void WinKeyerSession::Handle(const WinKeyerCommand& c, std::string& out) {
  if (c.Op <= WinKeyerOp::UnknownAdmin) {
    Admin(c, out);
    return;
  }
  // With the host closed a WinKeyer takes admin commands only.
  if (!hostOpen_ || c.Op == WinKeyerOp::Ignored) return;
  if (c.Op == WinKeyerOp::Text) {
    if (!rtty_) Buffer(Kind::Text, c.Args[0]);
    return;
  }
  Immediate(c, out);
}

void WinKeyerSession::Admin(const WinKeyerCommand& c, std::string& out) {
  using Op = WinKeyerOp;
  switch (c.Op) {
    case Op::Reset:
      CloseHost();
      PowerUp();
      return;
    case Op::HostOpen:
      OpenHost();
      out.push_back(static_cast<char>(version_));
      return;
    case Op::HostClose:
      CloseHost();
      return;
    case Op::EchoTest:
      out.push_back(static_cast<char>(c.Args[0]));
      return;
    case Op::PaddleA2D:
    case Op::SpeedA2D:
    case Op::FirmwareUpdate:  // WK2's reserved 16: answers a zero; nothing is updated
    case Op::GetMinorVersion:
    case Op::GetIcType:
      out.push_back('\0');
      return;
    case Op::GetMajorVersion:
      // WK2's historical Get Cal answers 0; WK3 answers its major version.
      out.push_back(version_ == WinKeyerVersion::Wk3 ? static_cast<char>(version_) : '\0');
      return;
    case Op::ReadVcc:
      out.push_back(static_cast<char>(NoSupplyReading));
      return;
    case Op::GetValues:
    case Op::DumpEeprom: {
      const Settings& s = settings_;
      const std::uint8_t values[15] = {
          s.Mode,       s.Speed,       s.Sidetone, s.Weight,         s.Lead,
          s.Tail,       s.PotMin,      s.PotRange, s.FirstExtension, s.Compensation,
          s.Farnsworth, s.Switchpoint, s.Ratio,    s.PinConfig,      0};
      if (c.Op == Op::GetValues) {
        out.append(reinterpret_cast<const char*>(values), sizeof(values));
        return;
      }
      // The EEPROM image: magic byte, the setup block, the command speed, the
      // first free message byte, six empty message pointers, no messages.
      std::string image(256, '\0');
      image[0] = static_cast<char>(EepromMagic);
      std::copy(std::begin(values), std::end(values), image.begin() + 1);
      image[16] = static_cast<char>(s.Speed != 0 ? s.Speed : engine_.Settings().Wpm);
      image[17] = static_cast<char>(EepromMessages);
      out += image;
      return;
    }
    case Op::SetWk1Mode:
      wk1Status_ = true;
      return;
    case Op::SetWk2Mode:
      wk1Status_ = false;
      version_ = WinKeyerVersion::Wk2;
      return;
    case Op::SetWk3Mode:
      wk1Status_ = false;
      version_ = WinKeyerVersion::Wk3;
      return;
    case Op::SetRttyMode:
      rtty_ = (c.Args[0] & RttyEnableBit) != 0;
      if (rtty_) ClearAll();
      return;
    default:
      // Calibrate, reserved, EEPROM load, standalone messages, the extension
      // registers, baud rates and volume: nothing a pseudo-terminal and
      // Tavok's keyer have.
      return;
  }
}

void WinKeyerSession::Immediate(const WinKeyerCommand& c, std::string& out) {
  using Op = WinKeyerOp;
  const std::uint8_t a = c.Args[0];
  switch (c.Op) {
    case Op::Sidetone:
      ApplySidetone(a);
      return;
    case Op::Speed:
      ApplySpeed(a);
      return;
    case Op::Weight:
      if (a >= 10 && a <= 90) {
        settings_.Weight = a;
        engine_.SetWeight(a);
      }
      return;
    case Op::PttTimes:
      settings_.Lead = a;
      settings_.Tail = c.Args[1];
      return;
    case Op::PotSetup:
      settings_.PotMin = a;
      settings_.PotRange = c.Args[1];
      return;
    case Op::Pause:
      if ((a != 0) != paused_) {
        paused_ = a != 0;
        engine_.SetPaused(paused_);
      }
      return;
    case Op::GetPot:
      out.push_back(static_cast<char>(PotByte()));
      return;
    case Op::Backspace:
      if (!buffer_.empty()) {
        if (buffer_.back().Pos >= 0) nextPos_ = buffer_.back().Pos;
        buffer_.pop_back();
      }
      return;
    case Op::PinConfig:
      ApplyPinConfig(a);
      return;
    case Op::ClearBuffer:
      ClearAll();
      return;
    case Op::KeyImmediate:
      if (a != 0) {
        tuneWanted_ = !tune_;
      } else {
        tuneWanted_ = false;
        if (tune_) engine_.TuneKey(false);
        tune_ = false;
      }
      return;
    case Op::Farnsworth:
      settings_.Farnsworth = a;
      ApplyOptions();
      return;
    case Op::Mode:
      ApplyMode(a);
      return;
    case Op::LoadDefaults:
      ApplyMode(c.Args[0]);
      ApplySpeed(c.Args[1]);
      ApplySidetone(c.Args[2]);
      if (c.Args[3] >= 10 && c.Args[3] <= 90) {
        settings_.Weight = c.Args[3];
        engine_.SetWeight(c.Args[3]);
      }
      settings_.Lead = c.Args[4];
      settings_.Tail = c.Args[5];
      settings_.PotMin = c.Args[6];
      settings_.PotRange = c.Args[7];
      settings_.FirstExtension = c.Args[8];
      settings_.Compensation = c.Args[9];
      settings_.Farnsworth = c.Args[10];
      settings_.Switchpoint = c.Args[11];
      if (c.Args[12] >= 33 && c.Args[12] <= 66) settings_.Ratio = c.Args[12];
      ApplyPinConfig(c.Args[13]);
      ApplyOptions();
      return;
    case Op::FirstExtension:
      settings_.FirstExtension = a;
      ApplyOptions();
      return;
    case Op::KeyCompensation:
      settings_.Compensation = a;
      ApplyOptions();
      return;
    case Op::PaddleSwitchpoint:
      settings_.Switchpoint = a;
      return;
    case Op::RequestStatus:
      lastStatus_ = Status();
      out.push_back(static_cast<char>(lastStatus_));
      return;
    case Op::PointerReset:
      for (Entry& e : buffer_) e.Pos = -1;
      nextPos_ = 0;
      overwrite_.reset();
      return;
    case Op::PointerOverwrite:
      overwrite_ = a;
      return;
    case Op::PointerAppend:
      overwrite_.reset();
      return;
    case Op::PointerNulls:
      for (int i = 0; i < a; ++i) Buffer(Kind::Null);
      return;
    case Op::Ratio:
      if (a >= 33 && a <= 66) {
        settings_.Ratio = a;
        ApplyOptions();
      }
      return;
    case Op::BufferedPtt:
      Buffer(Kind::Ptt, a);
      return;
    case Op::BufferedKey:
      Buffer(Kind::Key, a);
      return;
    case Op::BufferedWait:
      Buffer(Kind::Wait, a);
      return;
    case Op::Merge:
      if (!rtty_) Buffer(Kind::Merge, a, c.Args[1]);
      return;
    case Op::BufferedSpeed:
      Buffer(Kind::Speed, a);
      return;
    case Op::BufferedHscw:
      Buffer(Kind::Hscw, a);
      return;
    case Op::CancelSpeed:
      Buffer(Kind::CancelSpeed);
      return;
    case Op::BufferedNop:
      Buffer(Kind::Nop);
      return;
    default:
      // HSCW (far beyond the engine's 60 WPM), the paddle switchpoint, the
      // software paddle (the engine's paddle is its port's contacts), the
      // null command and unknown pointer commands change nothing.
      return;
  }
}

void WinKeyerSession::Buffer(Kind what, std::uint8_t a, std::uint8_t b) {
  Entry e{what, a, b, nextPos_};
  if (overwrite_) {
    const std::int64_t at = (*overwrite_)++;
    auto it =
        std::find_if(buffer_.begin(), buffer_.end(), [at](const Entry& x) { return x.Pos == at; });
    if (it != buffer_.end()) {
      if (BufferedBytes() - Width(it->What) + Width(what) > BufferBytes) {
        ++overflows_;
        return;
      }
      e.Pos = at;
      *it = e;
      return;
    }
    // Beyond the end it appends; a position already keyed is out of reach.
    if (at < nextPos_) return;
  }
  if (BufferedBytes() + Width(what) > BufferBytes) {
    ++overflows_;
    return;
  }
  ++nextPos_;
  buffer_.push_back(e);
}

std::size_t WinKeyerSession::Width(Kind what) {
  switch (what) {
    case Kind::Merge:
      return 3;
    case Kind::Ptt:
    case Kind::Key:
    case Kind::Wait:
    case Kind::Speed:
    case Kind::Hscw:
      return 2;
    default:
      return 1;
  }
}

std::size_t WinKeyerSession::BufferedBytes() const {
  std::size_t bytes = 0;
  for (const Entry& e : buffer_) bytes += Width(e.What);
  return bytes;
}

void WinKeyerSession::PowerUp() {
  settings_ = Settings{};
  version_ = defaultVersion_;
  wk1Status_ = true;
  rtty_ = false;
  lastStatus_ = WinKeyerStatusTag;
}

void WinKeyerSession::OpenHost() {
  if (!hostOpen_) {
    operator_ = engine_.Settings();
    hostOpen_ = true;
  } else {
    ClearAll();
  }
  // The status mode stays: a client chooses WK2 mode before it opens.
  lastStatus_ = Status();
}

void WinKeyerSession::CloseHost() {
  if (!hostOpen_) return;
  ClearAll();
  if (paused_) engine_.SetPaused(false);
  paused_ = false;
  engine_.Restore(operator_);
  hostOpen_ = false;
  breakIn_ = false;
  paddlePattern_.clear();
  spaceDue_ = false;
}

void WinKeyerSession::SetOperatorSettings(const WinKeyerEngineSettings& settings) {
  if (hostOpen_) operator_ = settings;
}

void WinKeyerSession::ClientGone() {
  CloseHost();
  PowerUp();
  decoder_.Reset();
}

void WinKeyerSession::DropOurs() {
  buffer_.clear();
  flights_.clear();
  overwrite_.reset();
  nextPos_ = 0;
  if (timed_ == Timed::Key) engine_.TuneKey(false);
  timed_ = Timed::None;
}

void WinKeyerSession::ClearAll() {
  const bool inFlight =
      std::any_of(flights_.begin(), flights_.end(), [](const Flight& f) { return f.End; });
  DropOurs();
  // Only what this client sent is cut: with nothing of ours queued, the
  // operator's own typing goes on.
  if (inFlight) engine_.AbortSending();
  tuneWanted_ = false;
  if (tune_) engine_.TuneKey(false);
  tune_ = false;
  if (speedBuffered_) engine_.SetSpeed(speedBefore_);
  speedBuffered_ = false;
  if (paused_) engine_.SetPaused(false);
  paused_ = false;
  if (pttOn_) engine_.SetPtt(false);
  pttOn_ = pttForced_ = false;
  pttOffAt_.reset();
}

void WinKeyerSession::ApplyMode(std::uint8_t mode) {
  settings_.Mode = mode;
  // The swap turns the operator's own wiring round.
  engine_.SetPaddleReverse(operator_.PaddleReverse != ((mode & PaddleSwapBit) != 0));
  ApplyOptions();
}

void WinKeyerSession::ApplySidetone(std::uint8_t value) {
  // Low nibble N: 4000 / N Hz for N 1..10; the top bit (paddle-only side
  // tone) has no counterpart, as the engine keys one side tone for all.
  const std::uint8_t n = value & 0x0F;
  if (n < 1 || n > 10) return;
  settings_.Sidetone = value;
  engine_.SetPitch(4000 / n);
}

void WinKeyerSession::ApplySpeed(std::uint8_t wpm) {
  // 0 hands the speed to the pot, which stands where the speed is set.
  if (wpm != 0 && (wpm < 5 || wpm > 99)) return;
  settings_.Speed = wpm;
  speedBuffered_ = false;
  if (wpm != 0) engine_.SetSpeed(std::min<std::uint16_t>(wpm, EngineMaxWpm));
}

void WinKeyerSession::ApplyPinConfig(std::uint8_t value) {
  // Bit 0 PTT, bit 1 side tone; the key output select (bits 2, 3), the
  // paddle's PTT hang time (4, 5) and Ultimatic priority (6, 7) have no
  // counterpart: Tavok has one key line and its own paddle PTT hold.
  settings_.PinConfig = value;
  engine_.SetSideTone((value & PinSidetoneBit) != 0);
  if (!(value & PinPttBit) && pttOn_ && !pttForced_) {
    engine_.SetPtt(false);
    pttOn_ = false;
    pttOffAt_.reset();
  }
}

void WinKeyerSession::ApplyOptions() {
  WinKeyerKeyerOptions o;
  o.Paddle = static_cast<PaddleMode>((settings_.Mode >> 4) & 0x03);
  o.RatioPercent = settings_.Ratio;
  const std::uint8_t f = settings_.Farnsworth;
  o.FarnsworthWpm = f >= 10 && f <= 99 ? f : 0;
  o.CompensationMs = std::min<std::uint8_t>(settings_.Compensation, MaxCompensationMs);
  o.FirstExtensionMs = settings_.FirstExtension;
  engine_.SetKeyerOptions(o);
}

std::uint8_t WinKeyerSession::PotByte() {
  const int wpm = engine_.Settings().Wpm;
  const int range = std::min<int>(settings_.PotRange, 0x3F);
  const int value = std::clamp(wpm - settings_.PotMin, 0, range);
  return static_cast<std::uint8_t>(WinKeyerPotTag | value);
}

std::uint8_t WinKeyerSession::Status() const {
  std::uint8_t s = WinKeyerStatusTag;
  if (timed_ != Timed::None) s |= WinKeyerWait;
  if (wk1Status_ && (tune_ || timed_ == Timed::Key)) s |= WinKeyerKeyDown;
  if (!buffer_.empty() || !flights_.empty() || timed_ != Timed::None) s |= WinKeyerBusy;
  if (breakIn_) s |= WinKeyerBreakIn;
  if (BufferedBytes() > XoffBytes) s |= WinKeyerXoff;
  return s;
}

void WinKeyerSession::Echo(const std::string& bytes, std::string& out) {
  if (hostOpen_ && (settings_.Mode & SerialEchoBit)) out += bytes;
}

bool WinKeyerSession::ReadyToKey(std::uint64_t now) {
  if (!(settings_.PinConfig & PinPttBit) && !pttForced_) return true;
  if (!pttOn_) {
    pttOn_ = true;
    keyableAt_ = now + 10u * settings_.Lead;
  }
  // Asked again each time: Tavok's own PTT control may have switched it off
  // at the end of a run.
  engine_.SetPtt(true);
  pttOffAt_.reset();
  return now >= keyableAt_;
}

void WinKeyerSession::Service(std::uint64_t now, std::string& out) {
  ServicePaddle(now, out);
  ServiceTimed(now);
  Flights(out);
  Feed(now);
  Flights(out);
  ServicePtt(now);
  if (hostOpen_ && flights_.empty() && buffer_.empty() && timed_ == Timed::None && !overwrite_) {
    nextPos_ = 0;  // an empty buffer counts its positions from 0 again
  }
  SendStatus(out);
}

void WinKeyerSession::Flights(std::string& out) {
  while (!flights_.empty()) {
    Flight& f = flights_.front();
    if (!f.Echoed) {
      // Everything before it has been keyed: its own keying starts now.
      Echo(f.Echo, out);
      f.Echoed = true;
    }
    if (!f.End) {
      flights_.pop_front();
      continue;
    }
    const WinKeyerMark m = engine_.StateOf(*f.End);
    if (m == WinKeyerMark::Pending) return;
    if (m == WinKeyerMark::Discarded) {
      // Someone else ended it (the paddle taking over, the operator's abort):
      // the rest of this client's text goes with it.
      DropOurs();
      return;
    }
    flights_.pop_front();
  }
}

void WinKeyerSession::Feed(std::uint64_t now) {
  while (!buffer_.empty() && !paused_ && timed_ == Timed::None && !tune_ && !tuneWanted_) {
    const Entry& e = buffer_.front();
    if (e.What == Kind::Text || e.What == Kind::Merge) {
      if (flights_.size() >= 2) return;  // one character ahead of the one keyed
      Flight f;
      if (e.What == Kind::Text) {
        f.Echo.push_back(static_cast<char>(WinKeyerEchoOf(e.A)));
      } else {
        f.Echo = {static_cast<char>(WinKeyerEchoOf(e.A)), static_cast<char>(WinKeyerEchoOf(e.B))};
      }
      const std::string keys =
          e.What == Kind::Text ? WinKeyerKeys(e.A, alphabet_) : MergedKeys(e.A, e.B, alphabet_);
      if (!keys.empty()) {
        if (!ReadyToKey(now)) return;
        QueueMark end;
        // No room in the run under way: wait for it to end.
        if (!engine_.QueueKeys(keys, &end)) return;
        f.End = end;
      }
      flights_.push_back(std::move(f));
      buffer_.pop_front();
      continue;
    }
    // A buffered command takes effect once everything before it is keyed.
    if (!flights_.empty()) return;
    if (!Execute(e, now)) return;
    buffer_.pop_front();
  }
}

bool WinKeyerSession::Execute(const Entry& e, std::uint64_t now) {
  switch (e.What) {
    case Kind::Ptt:
      if (e.A != 0) {
        pttForced_ = true;
        ReadyToKey(now);
      } else {
        pttForced_ = false;
        if (pttOn_) engine_.SetPtt(false);
        pttOn_ = false;
        pttOffAt_.reset();
      }
      return true;
    case Kind::Key:
      if (e.A == 0) return true;
      if (!ReadyToKey(now)) return false;
      engine_.TuneKey(true);
      timed_ = Timed::Key;
      timedUntil_ = now + 1000u * e.A;
      return true;
    case Kind::Wait:
      if (e.A == 0) return true;
      timed_ = Timed::Wait;
      timedUntil_ = now + 1000u * e.A;
      return true;
    case Kind::Speed:
      if (e.A < 5 || e.A > 99) return true;
      if (!speedBuffered_) speedBefore_ = engine_.Settings().Wpm;
      speedBuffered_ = true;
      engine_.SetSpeed(std::min<std::uint16_t>(e.A, EngineMaxWpm));
      return true;
    case Kind::CancelSpeed:
      if (speedBuffered_) engine_.SetSpeed(speedBefore_);
      speedBuffered_ = false;
      return true;
    default:
      // Buffered HSCW is beyond the engine's speeds; NOPs and nulls hold a
      // place in the buffer and key nothing.
      return true;
  }
}

void WinKeyerSession::ServiceTimed(std::uint64_t now) {
  if (timed_ != Timed::None && now >= timedUntil_) {
    if (timed_ == Timed::Key) engine_.TuneKey(false);
    timed_ = Timed::None;
  }
  if (tuneWanted_ && ReadyToKey(now)) {
    tuneWanted_ = false;
    tune_ = true;
    tuneUntil_ = now + TuneLimitMs;
    engine_.TuneKey(true);
  }
  if (tune_ && now >= tuneUntil_) {
    engine_.TuneKey(false);
    tune_ = false;
  }
}

void WinKeyerSession::ServicePtt(std::uint64_t now) {
  if (!pttOn_ || pttForced_) return;
  const bool keying = !flights_.empty() || tune_ || tuneWanted_ || timed_ == Timed::Key ||
                      (!buffer_.empty() && timed_ == Timed::None && !paused_);
  if (keying) {
    pttOffAt_.reset();
    return;
  }
  if (!pttOffAt_) pttOffAt_ = now + 10u * settings_.Tail;
  if (now >= *pttOffAt_) {
    engine_.SetPtt(false);
    pttOn_ = false;
    pttOffAt_.reset();
  }
}

void WinKeyerSession::ServicePaddle(std::uint64_t now, std::string& out) {
  ElementCode elements[PaddleBatch];
  const std::size_t n = engine_.TakePaddleElements(&paddleSeen_, elements, PaddleBatch);
  if (n == 0 && paddlePattern_.empty() && !spaceDue_) return;
  const std::uint64_t unit = UnitMs(engine_.Settings().Wpm);
  if (n > 0 && hostOpen_) {
    // The paddle breaks in: the client's text gives way to it, and the key
    // line is the paddle's now, a tune's included.
    timed_ = Timed::None;
    tune_ = tuneWanted_ = false;
    DropOurs();
    breakIn_ = true;
  }
  for (std::size_t i = 0; i < n; ++i) {
    // Written at most one element ahead: it is keyed from now or from the end
    // of the one before, and followed by one element gap.
    // A bug's hand-keyed element counts as the dah it stands for.
    const bool dit = elements[i] == ElemDit;
    const std::uint64_t start = std::max(now, paddleEnd_);
    paddleEnd_ = start + (dit ? 1 : 3) * unit + unit;
    paddlePattern_.push_back(dit ? '.' : '-');
    spaceDue_ = false;
  }
  const bool echo = hostOpen_ && (settings_.Mode & PaddleEchoBit);
  // A letter space (two units behind the last element's gap) ends the
  // character, a word space (six) adds a space.
  if (!paddlePattern_.empty() && now >= paddleEnd_ + 2 * unit) {
    const std::uint8_t c = WinKeyerCharOf(paddlePattern_);
    if (echo && c != 0) out.push_back(static_cast<char>(c));
    paddlePattern_.clear();
    spaceDue_ = c != 0;
    breakIn_ = false;
  }
  if (spaceDue_ && now >= paddleEnd_ + 6 * unit) {
    if (echo) out.push_back(' ');
    spaceDue_ = false;
  }
}

void WinKeyerSession::SendStatus(std::string& out) {
  const std::uint8_t s = Status();
  if (s == lastStatus_) return;
  lastStatus_ = s;
  if (hostOpen_) out.push_back(static_cast<char>(s));
}

int WinKeyerSession::DueInMs(std::uint64_t now) const {
  std::optional<std::uint64_t> due;
  auto at = [&](std::uint64_t t) { due = due ? std::min(*due, t) : t; };
  if (!flights_.empty()) at(now + SendingServiceMs);
  if (!buffer_.empty() && !paused_) {
    at(timed_ != Timed::None ? timedUntil_ : std::max(now + SendingServiceMs, keyableAt_));
  }
  if (timed_ != Timed::None) at(timedUntil_);
  if (tuneWanted_) at(keyableAt_);
  if (tune_) at(tuneUntil_);
  if (pttOn_ && !pttForced_) at(pttOffAt_ ? *pttOffAt_ : now + SendingServiceMs);
  if (!paddlePattern_.empty() || spaceDue_) {
    // The paddle's timing follows the speed; look again shortly.
    at(now + SendingServiceMs);
  }
  if (!due) return -1;
  return static_cast<int>(std::min<std::uint64_t>(*due > now ? *due - now : 0, 1'000'000));
}
