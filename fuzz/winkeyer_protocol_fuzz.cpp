// libFuzzer target: any byte stream through the WinKeyer decoder, whole and
// split at a point the input chooses, and through a session on a stand-in
// engine. Checks that the split changes nothing, that every command has the
// length its kind promises, that whatever the session hands the engine is in
// the engine's ranges and keys only Morse, and that the buffer stays bounded.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>
#include <vector>

#include "encoding/code_table.h"
#include "remote/winkeyer_protocol.h"
#include "remote/winkeyer_session.h"
#include "remote/winkeyer_text.h"

namespace {

// Names the broken promise's line before the crash report.
#define Require(ok) Check((ok), __LINE__)
// Require fills in the line at the place of the call, so the message points to the failed check
// and not to this function.
void Check(bool ok, int line) {
  if (ok) return;
  std::fprintf(stderr, "winkeyer_protocol_fuzz.cpp:%d: check failed\n", line);
  std::abort();
}

// Built on the first call and then shared by later runs. The reset comes before
// WinKeyerAlphabetOf, so the alphabet is taken from the built-in table. KeysMorse reads the same
// global CodeTable, so nothing here may change the table afterwards.
const WinKeyerAlphabet& BuiltIn() {
  static const WinKeyerAlphabet alphabet = [] {
    ResetCodeTable();
    return WinKeyerAlphabetOf(CodeTable);
  }();
  return alphabet;
}

// Keys only elements and gaps up to the end of its character.
bool KeysMorse(std::uint8_t b) {
  // Codes after ElemEndChar are not looked at. A row with no end code fails even if all its codes
  // are elements or gaps.
  for (ElementCode c : CodeTable[b]) {
    if (c == ElemEndChar) return true;
    if (c != ElemGap && c != ElemDit && c != ElemDah && c != ElemCharGap && c != ElemWordGap) {
      return false;
    }
  }
  return false;
}

// The parameter count expected for each kind, kept apart from the decoder so that the two can
// disagree. A kind missing from the list is expected to have none, so a new command with
// parameters needs a case here.
std::size_t Parameters(WinKeyerOp op) {
  using Op = WinKeyerOp;
  switch (op) {
    case Op::LoadDefaults:
    case Op::LoadEeprom:
      return 15;
    case Op::PotSetup:
      return 3;
    case Op::PttTimes:
    case Op::Merge:
    case Op::SetRttyMode:
      return 2;
    case Op::Calibrate:
    case Op::EchoTest:
    case Op::SendMessage:
    case Op::LoadX1Mode:
    case Op::LoadX2Mode:
    case Op::SetSidetoneVolume:
    case Op::Sidetone:
    case Op::Speed:
    case Op::Weight:
    case Op::Pause:
    case Op::PinConfig:
    case Op::KeyImmediate:
    case Op::Hscw:
    case Op::Farnsworth:
    case Op::Mode:
    case Op::FirstExtension:
    case Op::KeyCompensation:
    case Op::PaddleSwitchpoint:
    case Op::SoftwarePaddle:
    case Op::PointerOverwrite:
    case Op::PointerAppend:
    case Op::PointerNulls:
    case Op::Ratio:
    case Op::BufferedPtt:
    case Op::BufferedKey:
    case Op::BufferedWait:
    case Op::BufferedSpeed:
    case Op::BufferedHscw:
    case Op::Text:
    case Op::Ignored:
      return 1;
    default:
      return 0;
  }
}

// An engine that keys nothing: it checks what it is given, keys a queued
// character after a few looks and throws one away now and then.
class FuzzEngine final : public WinKeyerEngine {
 public:
  explicit FuzzEngine(std::span<const std::uint8_t> data) : data_(data) {}

  bool QueueKeys(std::string_view keys, QueueMark* end) override {
    Require(!keys.empty());
    for (char k : keys) Require(KeysMorse(static_cast<std::uint8_t>(k)));
    // Room is counted in keys: with 250 in the run, 6 more would make 256 and are refused. The
    // refusal empties the run, so the same 6 are accepted on the next call, and the session has to
    // cope with a refusal in between.
    if (inRun_ + keys.size() > 255) {
      inRun_ = 0;  // the run ends; the next call finds room
      return false;
    }
    inRun_ += keys.size();
    // The tag is the running total of accepted keys, so a mark is the position just after its last
    // key, and later marks compare higher.
    tag_ += static_cast<std::uint32_t>(keys.size());
    *end = QueueMark{tag_};
    return true;
  }
  // Each look takes one input byte and may move the engine on before it answers. 0xFF aborts; it
  // is tested first because 255 also divides by 3. Another multiple of 3 keys everything queued so
  // far.
  WinKeyerMark StateOf(const QueueMark& mark) override {
    const std::uint8_t b = Next();
    if (b == 0xFF) {
      AbortSending();  // an abort from elsewhere
    } else if (b % 3 == 0) {
      keyed_ = tag_;
    }
    // With 5 keys keyed and 3 more queued, an abort sets discarded_ to 8: mark 8 is then
    // Discarded, while mark 5 still reads Keyed.
    if (mark.Tag > keyed_ && mark.Tag <= discarded_) return WinKeyerMark::Discarded;
    return mark.Tag <= keyed_ ? WinKeyerMark::Keyed : WinKeyerMark::Pending;
  }
  void AbortSending() override {
    // keyed_ stays as it is, so marks already keyed are not turned into discarded ones.
    discarded_ = tag_;
    inRun_ = 0;
  }
  void SetPaused(bool) override {}
  void TuneKey(bool) override {}
  void SetPtt(bool) override {}
  void SetSpeed(std::uint16_t wpm) override {
    Require(wpm >= 1 && wpm <= 60);
    settings_.Wpm = wpm;
  }
  void SetWeight(std::uint16_t percent) override {
    Require(percent >= 10 && percent <= 90);
    settings_.WeightPercent = percent;
  }
  void SetPitch(std::int32_t hz) override {
    Require(hz >= 400 && hz <= 4000);
    settings_.PitchHz = hz;
  }
  void SetSideTone(bool on) override { settings_.SideTone = on; }
  void SetPaddleReverse(bool reverse) override { settings_.PaddleReverse = reverse; }
  void SetKeyerOptions(const WinKeyerKeyerOptions& o) override {
    Require(o.RatioPercent >= 33 && o.RatioPercent <= 66);
    // 0 is allowed beside the range 10 to 99; 1 to 9 are not.
    Require(o.FarnsworthWpm == 0 || (o.FarnsworthWpm >= 10 && o.FarnsworthWpm <= 99));
  }
  WinKeyerEngineSettings Settings() override { return settings_; }
  void Restore(const WinKeyerEngineSettings& s) override { settings_ = s; }
  // Hands over at most one element a call, when the drawn byte is 0xFE; the low bit of the next
  // byte picks dit or dah. The caller's count goes up by exactly the number returned.
  std::size_t TakePaddleElements(std::uint64_t* seen, ElementCode* out, std::size_t max) override {
    const std::uint8_t b = Next();
    if (b != 0xFE || max == 0) return 0;
    out[0] = (Next() & 1) ? ElemDit : ElemDah;
    ++*seen;
    return 1;
  }
  std::uint64_t PaddleElementCount() override { return 0; }
  void SetPaddleWake(void (*)(void*), void*) override {}

 private:
  // Goes round the input again and again, so the engine's choices depend on the input alone and a
  // failure can be repeated. The empty test also keeps the modulo from dividing by zero.
  std::uint8_t Next() { return data_.empty() ? 0 : data_[pos_++ % data_.size()]; }

  std::span<const std::uint8_t> data_;
  std::size_t pos_ = 0;
  std::size_t inRun_ = 0;
  // Positions on one scale: keyed_ and discarded_ are only ever set to the current tag_.
  std::uint32_t tag_ = 0, keyed_ = 0, discarded_ = 0;
  WinKeyerEngineSettings settings_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);
  WinKeyerDecoder whole;
  const std::vector<WinKeyerCommand> commands = DecodeWinKeyer(bytes, whole);
  // The remainder runs from 0 to size, so either half may be empty: with 5 bytes and a first byte
  // of 17, 17 % 6 = 5 puts everything in the first half. An empty input has no data[0] to read.
  const std::size_t cut = size == 0 ? 0 : data[0] % (size + 1);
  WinKeyerDecoder split;
  std::vector<WinKeyerCommand> halves = DecodeWinKeyer(bytes.first(cut), split);
  // The same decoder takes the second half, so a command cut in two must be completed from what it
  // kept of the first.
  for (const WinKeyerCommand& c : DecodeWinKeyer(bytes.subspan(cut), split)) halves.push_back(c);
  Require(halves == commands);
  // Equal commands alone would not show a difference in what is left over from an unfinished
  // command at the end.
  Require(split.Pending() == whole.Pending());

  const WinKeyerAlphabet& a = BuiltIn();
  for (const WinKeyerCommand& c : commands) {
    Require(c.Count == Parameters(c.Op));
    if (c.Op == WinKeyerOp::Text) Require(c.Args[0] >= 0x20 && c.Args[0] < 0x80);
    if (c.Op == WinKeyerOp::Ignored) Require(c.Args[0] >= 0x80);
    if (c.Op == WinKeyerOp::Text) {
      for (char k : WinKeyerKeys(c.Args[0], a)) Require(KeysMorse(static_cast<std::uint8_t>(k)));
    }
    if (c.Op == WinKeyerOp::Merge) {
      for (char k : MergedKeys(c.Args[0], c.Args[1], a)) {
        Require(KeysMorse(static_cast<std::uint8_t>(k)));
      }
    }
  }

  FuzzEngine engine(bytes);
  WinKeyerSession session(engine, a);
  std::string out;
  std::uint64_t now = 0;
  for (std::size_t i = 0; i < size; ++i) {
    // One byte at a time, so the session sees every command with parameters in pieces.
    session.Receive(bytes.subspan(i, 1), now, out);
    // The clock never goes back. A byte 0x3A adds 10 ms; if it is an eighth byte, its high half
    // adds another 3000 ms before Service runs, enough to let waits run out.
    now += data[i] & 0x0F;
    if (i % 8 == 7) {
      now += 1000u * (data[i] >> 4);
      session.Service(now, out);
    }
    Require(session.BufferedBytes() <= WinKeyerSession::BufferBytes);
    // The top three bits must be the status tag whatever the lower five say.
    Require((session.Status() & 0xE0) == WinKeyerStatusTag);
    Require(session.DueInMs(now) >= -1);
  }
  // The stream may have stopped anywhere, even inside a command, and the host must still end up
  // closed.
  session.ClientGone();
  Require(!session.HostOpen());
  // Restore stores settings without the range checks of SetSpeed, so the speed left behind is
  // checked here.
  Require(engine.Settings().Wpm >= 1);
  return 0;
}
