#include "app/render_tool.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <iostream>
#include <iterator>
#include <memory>
#include <optional>

#include "app/paddle_script.h"
#include "app/render_input.h"
#include "app/render_options.h"
#include "app/render_text.h"
#include "core/io_space.h"
#include "core/manual_timer.h"
#include "core/pc_speaker.h"
#include "devices/audio_file_sink.h"
#include "encoding/code_table.h"
#include "encoding/code_table_file.h"
#include "keyer/engine.h"
#include "keyer/front_end_ops.h"
#include "keyer/keyer_control.h"
#include "keyer/paddle.h"
#include "keyer/port_output.h"
#include "keyer/send_buffer.h"
#include "keyer/sequencer.h"
#include "keyer/text_queue.h"
#include "platform/staged_file.h"
#include "session/keyer_session.h"

namespace {

constexpr const char* Program = "tavok-render";
constexpr std::uint16_t Lpt1 = 0x378;
constexpr int Lookahead = 200;  // characters a fast typist keeps ahead of the sender
constexpr std::size_t NoIndex = static_cast<std::size_t>(-1);

enum class Line { Key, Ptt, Aux, Tone };

const char* LineName(Line line) {
  switch (line) {
    case Line::Key:
      return "key";
    case Line::Ptt:
      return "ptt";
    case Line::Aux:
      return "aux";
    case Line::Tone:
      return "tone";
  }
  return "";
}

struct LineEdge {
  std::uint64_t TimeMs;
  Line Which;
  long Value;
};

// Collects line changes with their keyer time. The devices add to it under
// the engine lock; the run loop drains it between ticks, so nothing is
// written to a file from inside a tick. The capacity reserved up front is
// far more than one tick can add, so adding never allocates.
class EdgeLog {
 public:
  explicit EdgeLog(const ManualTimer& clock) : clock_(clock) { pending_.reserve(256); }
  void StartClock() {
    origin_ = clock_.Now();
    pending_.clear();
  }
  void Add(Line line, long value) { pending_.push_back({clock_.Now() - origin_, line, value}); }
  std::vector<LineEdge>& Pending() { return pending_; }

 private:
  const ManualTimer& clock_;
  std::uint64_t origin_ = 0;
  std::vector<LineEdge> pending_;
};

// LPT1 as the render tool wires it: the data register carries PTT on bit 3,
// the control register the key on bit 0 and the aux line on bit 7. The
// status register reads what the paddle script sets, 0xFF (no contact
// closed) until then.
//
//   offset 0  data     bit 3 PTT
//   offset 1  status   bit 5 dit contact, bit 4 dah contact (input, 0 = closed)
//   offset 2  control  bit 0 key, bit 7 aux
class LptRecorder final : public IoDevice {
 public:
  explicit LptRecorder(EdgeLog& log) : log_(log) {}
  std::uint8_t In(std::uint16_t offset) override {
    if (offset == 0) return data_;
    if (offset == 1) return status_;
    if (offset == 2) return control_;
    return 0xFF;
  }
  void SetStatus(std::uint8_t status) { status_ = status; }
  void Out(std::uint16_t offset, std::uint8_t value) override {
    if (offset == 0) {
      Change(Line::Ptt, data_, value, 0x08);
      data_ = value;
    } else if (offset == 2) {
      Change(Line::Key, control_, value, 0x01);
      Change(Line::Aux, control_, value, 0x80);
      control_ = value;
    }
  }
  // Emergency release: the registers drop; there is no recording from a
  // signal handler.
  void ReleaseLines() noexcept override {
    data_ = 0;
    control_ = 0;
  }

 private:
  void Change(Line line, std::uint8_t before, std::uint8_t after, std::uint8_t mask) {
    if ((before & mask) != (after & mask)) log_.Add(line, (after & mask) ? 1 : 0);
  }

  EdgeLog& log_;
  std::uint8_t data_ = 0;
  std::uint8_t status_ = StatusAllOpen;
  std::uint8_t control_ = 0;
};

// Between the PC speaker and the audio file: records the tone's changes
// (its frequency in whole Hz, 0 when off) and passes the tone on.
class ToneTap final : public ToneSink {
 public:
  ToneTap(EdgeLog& log, ToneSink* next) : log_(log), next_(next) {}
  void SetTone(double frequencyHz, bool on) noexcept override {
    const long value = on ? std::lround(frequencyHz) : 0;
    if (value != value_) log_.Add(Line::Tone, value);
    value_ = value;
    if (next_ != nullptr) next_->SetTone(frequencyHz, on);
  }

 private:
  EdgeLog& log_;
  ToneSink* next_;
  long value_ = 0;
};

// The --edges file: a header, then one line per change. "-" is standard
// output, written as it comes.
class EdgeCsv {
 public:
  std::string Open(const std::string& path, std::ostream& out) {
    text_ = "time_ms,line,value\n";
    if (path != "-") return file_.Open(path);
    out_ = &out;
    return "";
  }
  void Add(const LineEdge& e) {
    text_ += std::to_string(e.TimeMs);
    text_ += ',';
    text_ += LineName(e.Which);
    text_ += ',';
    text_ += std::to_string(e.Value);
    text_ += '\n';
    if (text_.size() >= 1 << 16) Flush();
  }
  std::string Flush() {
    if (error_.empty()) error_ = out_ != nullptr ? WriteOut() : file_.Write(text_);
    text_.clear();
    return error_;
  }
  std::string Commit() {
    if (!Flush().empty()) return error_;
    if (out_ == nullptr) return file_.Commit();
    errno = 0;
    if (!out_->flush()) error_ = OutFailure();
    return error_;
  }

 private:
  std::string WriteOut() {
    errno = 0;
    if (!out_->write(text_.data(), static_cast<std::streamsize>(text_.size()))) return OutFailure();
    return "";
  }
  static std::string OutFailure() {
    const int err = errno;
    return std::string("cannot write the edges to standard output") +
           (err != 0 ? std::string(": ") + std::strerror(err) : std::string());
  }

  StagedFile file_;
  std::ostream* out_ = nullptr;  // set for "-"
  std::string text_;
  std::string error_;
};

// Nothing more will happen without an input: at rest, stopped or halted.
bool Settled() {
  const SequencerView v = ViewSequencer();
  return v.AtRest || v.Idle;
}

// A text writer, with the watch that notices how each run of the text ends:
// at the end marker behind it; at a character without a code (it reads as
// 255, the first character too); at the last pass of a loop ('@'), which
// resets the buffer; or with the keyer stopped on a command character.
class TextSource : public RenderSource {
 public:
  explicit TextSource(const RenderText& text) : text_(text) {}
  bool Finished() const override { return finished_; }

  // A run of the text is in the buffer and the keyer has not come to rest
  // from it. Caller holds the engine lock.
  virtual bool RunOpen() const = 0;

  // A paddle poll started a paddle run over the text, with the sequencer at
  // readPos: the text is abandoned, unless the sequencer stood at the end
  // marker of a run whose text had all been sent.
  void TakenOver(std::uint16_t readPos) {
    if (!watching_) return;
    const int slot = SlotOf(readPos);
    if (slot > LoadedSlots()) {
      RunEnded();
      return;
    }
    Stop("the paddle took over at " + SlotName(slot) + "; the rest of the text was not sent");
  }

 protected:
  // Slots loaded in the current run: a 255 read up to here is inside it.
  virtual int LoadedSlots() const = 0;
  // The character in slot s, named for the operator.
  virtual std::string SlotName(int slot) const = 0;
  // True when a character of the operator's text stands behind slot s, in
  // the buffer or still to load.
  virtual bool TextBehind(int slot) const = 0;
  // True when slot s holds the loop the tool itself adds behind a CQ call.
  virtual bool ClosingLoop(int) const { return false; }
  // The run came to its end.
  virtual void RunEnded() = 0;

  // Before the tick: which code, if any, the tick will read.
  void Peek() {
    const SequencerView v = ViewSequencer();
    reads_ = v.ReadsCode;
    pos_ = v.ReadPos;
    code_ = v.Code;
  }
  // After the tick. The engine's state is read under the lock; the warning
  // is worded after it.
  void Watch() {
    // A tick that only counted down changed nothing a run can end on: the
    // sequencer ends, loops or stops only on a code it reads.
    if (!watching_ || !reads_) return;
    enum class Event { None, Ended, Looped, Stopped } event = Event::None;
    int slot = 0;
    {
      EngineLock lock;
      const SequencerView v = ViewSequencer();
      if (reads_ && RunOpen() && (code_ == ElemEndText || v.AtRest)) {
        // The code just read ended the run: a 255, or a loop's last pass.
        slot = SlotOf(pos_);
        if (code_ == ElemEndText ? slot > LoadedSlots() : ClosingLoop(slot)) {
          RunEnded();
          return;
        }
        event = code_ == ElemEndText ? Event::Ended : Event::Looped;
      } else if (v.Idle && !v.AtRest) {
        // Halted: on the halt code. Stopped: at the code that stopped it.
        const bool halted = v.Running && (v.Code == ElemHalt || v.Code == ElemHaltAlt);
        slot = SlotOf(halted ? v.ReadPos : pos_);
        event = Event::Stopped;
      }
    }
    if (event == Event::Ended) {
      Stop("the keyer ended the text at " + SlotName(slot) + ", a character without a code");
    } else if (event == Event::Looped) {
      Stop(TextBehind(slot) ? "the keyer ended the text after the last pass of the loop at " +
                                  SlotName(slot) + "; the text behind it was not sent"
                            : "");
    } else if (event == Event::Stopped) {
      Stop(TextBehind(slot)
               ? "the keyer stopped at " + SlotName(slot) + "; the text behind it was not sent"
               : "");
    }
  }
  std::string NameIndex(std::size_t index, char added) const {
    if (index != NoIndex) return text_.Describe(index);
    return std::string("\"") + added + "\", which the tool adds";
  }
  // Ends the text, with a warning unless it is empty.
  void Stop(const std::string& warning) {
    if (!warning.empty()) Warnings.push_back(warning);
    finished_ = true;
    watching_ = false;
  }

  const RenderText& text_;
  bool finished_ = false;

 private:
  bool watching_ = true;
  bool reads_ = false;
  std::uint16_t pos_ = 1;
  ElementCode code_ = ElemEndText;
};

// Type-ahead: the prepared text goes in through QueueChar as a fast typist
// would type it, never more than Lookahead characters ahead of the sender.
// The buffer holds one run of 256 slots (the read position never wraps), so
// a longer text is sent as several runs, each started when the last has come
// to rest; with PTT control each run is wrapped in '(' and ')' as QueueText
// wraps a text.
class TypeAheadSource final : public TextSource {
 public:
  TypeAheadSource(const RenderText& text, bool ptt) : TextSource(text), wrap_(ptt ? 1 : 0) {}

  void BeforeTick(std::uint64_t) override {
    if (!finished_ && (!open_ || queued_ < runSlots_)) {
      EngineLock lock;
      Feed();
    }
    Peek();
  }
  void AfterTick(std::uint64_t) override { Watch(); }
  bool RunOpen() const override { return open_ && !finished_; }

 private:
  const std::string& Bytes() const { return text_.Bytes(); }

  // Caller holds the engine lock.
  void Feed() {
    if (!open_) {
      if (next_ == Bytes().size()) {
        finished_ = true;
        return;
      }
      if (!KeyerAtRest()) return;
      runStart_ = next_;
      runBytes_ = std::min<std::size_t>(Bytes().size() - next_, SlotCount - 2 * wrap_);
      runSlots_ = static_cast<int>(runBytes_) + 2 * wrap_;
      queued_ = 0;
      open_ = true;
    }
    while (queued_ < runSlots_ && PendingChars() < Lookahead) {
      const std::size_t index = IndexOfSlot(queued_ + 1);
      QueueChar(static_cast<std::uint8_t>(index != NoIndex ? Bytes()[index]
                                          : queued_ == 0   ? '('
                                                           : ')'));
      ++queued_;
    }
  }

  std::size_t IndexOfSlot(int slot) const {
    const int i = slot - 1 - wrap_;
    if (i < 0 || i >= static_cast<int>(runBytes_)) return NoIndex;
    return runStart_ + static_cast<std::size_t>(i);
  }

  int LoadedSlots() const override { return queued_; }
  std::string SlotName(int slot) const override {
    return NameIndex(IndexOfSlot(slot), slot == 1 ? '(' : ')');
  }
  bool TextBehind(int slot) const override {
    return slot < wrap_ + static_cast<int>(runBytes_) || runStart_ + runBytes_ < Bytes().size();
  }
  void RunEnded() override {
    // A run that ran dry (the sender caught up) goes on from the first
    // character not queued.
    next_ = runStart_ +
            static_cast<std::size_t>(std::clamp(queued_ - wrap_, 0, static_cast<int>(runBytes_)));
    open_ = false;
  }

  const int wrap_;        // 1 with PTT control: '(' before and ')' behind each run
  std::size_t next_ = 0;  // first byte not yet queued
  bool open_ = false;
  std::size_t runStart_ = 0;
  std::size_t runBytes_ = 0;
  int runSlots_ = 0;
  int queued_ = 0;
};

// The CQ call: one SendCQ of the prepared text, a single run that ends at
// rest after the last pass. The loaded slots are worked out here only to
// name a character the engine stops at.
class CqSource final : public TextSource {
 public:
  // The longest prepared text whose '@' survives SendCQ's cuts to 255
  // bytes: text and '@' without PTT; "((" text ")@)" with it, which SendCQ
  // keeps whole by cutting the text to fit.
  static constexpr std::size_t MaxBytes = MaxTextBytes - 1;
  static constexpr std::size_t MaxBytesWithPtt = MaxTextBytes - 5;

  CqSource(const RenderText& text, bool ptt) : TextSource(text) {
    const std::size_t n = text.Bytes().size();
    const auto add = [&](char c, std::size_t index) {
      loaded_.push_back(c);
      origin_.push_back(index);
    };
    if (ptt) {
      add('(', NoIndex);
      add('(', NoIndex);
    }
    for (std::size_t i = 0; i < n; ++i) add(text.Bytes()[i], i);
    if (ptt) add(')', NoIndex);
    add('@', NoIndex);
    if (ptt) add(')', NoIndex);
    if (!ptt && n > 0 && text.Bytes()[0] == '>') {  // LoadBuffer's speed prefix
      const std::size_t cut = std::min<std::size_t>(3, loaded_.size());
      loaded_.erase(0, cut);
      origin_.erase(origin_.begin(), origin_.begin() + static_cast<std::ptrdiff_t>(cut));
    }
  }

  void BeforeTick(std::uint64_t) override {
    if (!sent_) {
      SendCQ(text_.Bytes());
      sent_ = true;
    }
    Peek();
  }
  void AfterTick(std::uint64_t) override { Watch(); }
  bool RunOpen() const override { return sent_ && !finished_; }

 private:
  int LoadedSlots() const override { return static_cast<int>(loaded_.size()); }
  std::string SlotName(int slot) const override {
    const auto i = static_cast<std::size_t>(slot - 1);
    return NameIndex(origin_[i], loaded_[i]);
  }
  bool TextBehind(int slot) const override {
    return std::any_of(origin_.begin() + slot, origin_.end(),
                       [](std::size_t index) { return index != NoIndex; });
  }
  bool ClosingLoop(int slot) const override {
    const auto i = static_cast<std::size_t>(slot - 1);
    return i < loaded_.size() && loaded_[i] == '@' && origin_[i] == NoIndex;
  }
  void RunEnded() override { Stop(""); }

  bool sent_ = false;
  std::string loaded_;
  std::vector<std::size_t> origin_;
};

// The paddle: the script's contacts on LPT1's status register, and the real
// PaddlePoll after every even tick, as the paddle thread polls every 2 ms. A
// contact change at t is seen by the poll at t when t is even. The source is
// finished once a poll has seen the script's last line.
class PaddleSource final : public RenderSource {
 public:
  PaddleSource(const PaddleScript& script, LptRecorder& lpt, TextSource& text)
      : changes_(script.Changes), lpt_(lpt), text_(text), finished_(changes_.empty()) {}

  void BeforeTick(std::uint64_t) override {}
  void AfterTick(std::uint64_t nowMs) override {
    while (next_ < changes_.size() && changes_[next_].TimeMs <= nowMs) {
      lpt_.SetStatus(changes_[next_++].Status);
    }
    if (nowMs % 2 != 0) return;
    std::uint16_t takenAt = 0;
    {
      EngineLock lock;
      // Text in the buffer and no paddle run: a run this poll starts takes
      // the buffer from the text.
      const SequencerView before = ViewSequencer();
      const bool overText = before.PaddleWritePos == 1 && text_.RunOpen();
      PaddlePoll();
      if (overText && ViewSequencer().PaddleWritePos != 1) takenAt = before.ReadPos;
    }
    if (takenAt != 0) text_.TakenOver(takenAt);
    if (next_ == changes_.size()) finished_ = true;
  }
  bool Finished() const override { return finished_; }
  bool ActsOnQuietTicks() const override { return true; }

 private:
  const std::vector<PaddleChange>& changes_;
  LptRecorder& lpt_;
  TextSource& text_;
  std::size_t next_ = 0;
  bool finished_;
};

// The render tool's settings as the keyer's settings record: the session
// applies them in the keyer's own order, after KeyerInit.
TPrefs RenderPrefs(const RenderOptions& o) {
  TPrefs p;
  p.Port = 0;
  p.Speed = o.Wpm;
  p.Weight = o.WeightPercent;
  p.SideTone = o.SideTone;
  p.LoopInterval = o.LoopIntervalS;
  p.LoopMax = o.LoopMax;
  p.Pitch = o.PitchHz;
  p.PaddleEnabled = o.PaddlePath.has_value();
  p.PTTEnabled = o.Ptt;
  p.PTTBefore = o.PttDelayMs;
  p.PTTAfter = o.PttHoldMs;
  return p;
}

// Byte 26 (Ctrl-Z) ends a code-table file; what follows is never read.
constexpr int CodeTableEnd = 26;

// The engine started with the options' settings, then the code-table file
// over the built-in table, read up to the input bound.
std::string StartEngine(KeyerSession& session, const RenderOptions& o) {
  session.Start();
  if (!o.CodesPath.empty()) {
    std::string bytes;
    if (std::string e =
            ReadFileBounded(o.CodesPath, MaxInputBytes,
                            "the code-table file \"" + o.CodesPath + "\"", bytes, CodeTableEnd);
        !e.empty()) {
      return e;
    }
    ApplyCodeDefinitions(ParseCodeTableFile(bytes));
  }
  return "";
}

// The lower-case letters the code table has no code for: sent as capitals.
LetterFold LettersWithoutCode() {
  LetterFold fold;
  for (char c = 'a'; c <= 'z'; ++c) {
    fold[static_cast<std::size_t>(c - 'a')] =
        CodeTable[static_cast<unsigned char>(c)][0] == ElemEndText;
  }
  return fold;
}

// Runs ticks until every source is finished and the keyer has settled, or
// until the limit. Returns "" or, when the limit ended the run, what it cut
// short.
std::string RunLoop(const RenderOptions& o, KeyerSession& session, ManualTimer& clock, EdgeLog& log,
                    const std::vector<RenderSource*>& sources, EdgeCsv* edges,
                    AudioFileSink* audio) {
  const auto limit = static_cast<std::uint64_t>(std::llround(o.MaxSeconds * 1000.0));
  const auto drain = [&] {
    if (edges != nullptr) {
      for (const LineEdge& e : log.Pending()) edges->Add(e);
    }
    log.Pending().clear();
  };
  const auto allFinished = [&] {
    return std::all_of(sources.begin(), sources.end(),
                       [](const RenderSource* s) { return s->Finished(); });
  };
  const bool everyTick = std::any_of(sources.begin(), sources.end(),
                                     [](const RenderSource* s) { return s->ActsOnQuietTicks(); });
  std::string cut;
  for (std::uint64_t now = 0;; ++now) {
    for (RenderSource* s : sources) s->BeforeTick(now);
    drain();
    if (allFinished() && Settled()) break;
    if (now >= limit) {
      cut = !Settled()                     ? "the keyer came to rest"
            : !sources.front()->Finished() ? "the whole text was sent"
                                           : "the end of the paddle script";
      break;
    }
    // A countdown's ticks key nothing, and a text source's watch and feed do
    // nothing on them: all but the last are taken in one step. The last is
    // run as a tick, so the watch sees the code read on it (the end of a
    // character) as it would; the audio holds the tone as it stood.
    const std::uint64_t quiet = everyTick ? 0 : clock.QuietTicks();
    if (const std::uint64_t n = quiet > 1 ? clock.SkipQuiet(std::min(quiet - 1, limit - now)) : 0;
        n > 0) {
      if (audio != nullptr) audio->Advance(n);
      now += n - 1;
      continue;
    }
    if (audio != nullptr) audio->Advance(1);  // [now, now + 1) as the lines stand
    clock.Step(1);
    for (RenderSource* s : sources) s->AfterTick(now + 1);
    drain();
  }
  session.CloseKeyer();  // PTT off, key up, tone off at the end time
  drain();
  return cut;
}

}  // namespace

int RunRender(const std::vector<std::string>& args, std::istream& in, std::ostream& out,
              std::ostream& err) {
  const auto fail = [&](const std::string& message) {
    err << Program << ": " << message << '\n';
    return 2;
  };
  const ParsedRenderArgs parsed = ParseRenderArgs(args);
  if (!parsed.Error.empty()) return fail(parsed.Error);
  if (parsed.Help) {
    out << RenderUsage;
    return 0;
  }
  if (parsed.Version) {
    out << Program << ' ' << TAVOK_VERSION << '\n';
    return 0;
  }
  const RenderOptions& o = parsed.Options;
  if (o.OutputPath.empty() && o.EdgesPath.empty()) {
    return fail("nothing to write: give -o FILE or --edges FILE");
  }

  std::string utf8;
  if (o.Text) {
    utf8 = *o.Text;
  } else if (!o.PaddlePath) {  // a paddle script alone leaves standard input unread
    if (std::string e = ReadBounded(in, MaxInputBytes, "standard input", utf8); !e.empty()) {
      return fail(e);
    }
  }
  PaddleScript script;
  if (o.PaddlePath) {
    script = LoadPaddleScript(*o.PaddlePath, MaxInputBytes);
    if (!script.Error.empty()) return fail(script.Error);
  }

  ManualTimer clock;
  EdgeLog log(clock);
  LptRecorder lpt(log);
  std::unique_ptr<AudioFileSink> audio;
  if (!o.OutputPath.empty()) audio = std::make_unique<AudioFileSink>(o.SampleRate);
  ToneTap tone(log, audio.get());
  PcSpeaker speaker(&tone);
  IoSpace io;
  io.Map(Lpt1, 3, &lpt);
  speaker.MapAt(io);
  // The engine bound to this run's devices and clock, started afresh and
  // left unbound and fresh whichever way the run ends. LPT1 at 0x378; the
  // paddle is polled on this clock, after the ticks.
  KeyerSessionOptions sessionOptions;
  sessionOptions.GivenPrefs = RenderPrefs(o);
  sessionOptions.Io = &io;
  sessionOptions.Timer = &clock;
  sessionOptions.OpenDevices = false;
  sessionOptions.LptControlPort = {static_cast<std::uint16_t>(Lpt1 + 2), 0};
  sessionOptions.Paddle = PaddlePolling::Caller;
  sessionOptions.FreshEngine = true;
  KeyerSession session(sessionOptions);

  if (std::string e = StartEngine(session, o); !e.empty()) return fail(e);

  // The text is prepared against the code table as the code-table file left
  // it: a lower-case letter it has no code for is sent as its capital.
  RenderText text;
  if (std::string e = text.Prepare(utf8, o.CallSign, o.Exact ? LetterFold() : LettersWithoutCode());
      !e.empty()) {
    return fail(e);
  }
  if (o.Cq) {
    const std::size_t max = o.Ptt ? CqSource::MaxBytesWithPtt : CqSource::MaxBytes;
    if (text.Bytes().size() > max) {
      return fail("the CQ text is " + std::to_string(text.Bytes().size()) +
                  " characters once prepared; a CQ call holds at most " + std::to_string(max) +
                  (o.Ptt ? " with --ptt" : ""));
    }
  }

  // The outputs' temporary files are given to the exit guard (StagedFile
  // does it), so a signal that ends tavok-render removes them.
  std::optional<EdgeCsv> edges;
  if (!o.EdgesPath.empty()) {
    edges.emplace();
    if (std::string e = edges->Open(o.EdgesPath, out); !e.empty()) return fail(e);
  }
  if (audio) {
    if (std::string e = audio->Open(o.OutputPath); !e.empty()) return fail(e);
  }

  // Up to rest: KeyerInit's first code is read on the eleventh tick.
  while (!SequencerIdle() && clock.Now() < 1000) clock.Step(1);
  log.StartClock();

  std::unique_ptr<TextSource> textSource;
  if (o.Cq) {
    textSource = std::make_unique<CqSource>(text, o.Ptt);
  } else {
    textSource = std::make_unique<TypeAheadSource>(text, o.Ptt);
  }
  std::vector<RenderSource*> sources = {textSource.get()};
  std::optional<PaddleSource> paddle;
  if (o.PaddlePath) sources.push_back(&paddle.emplace(script, lpt, *textSource));
  const std::string cut =
      RunLoop(o, session, clock, log, sources, edges ? &*edges : nullptr, audio.get());

  if (edges) {
    if (std::string e = edges->Flush(); !e.empty()) return fail(e);
  }
  if (audio) {
    if (std::string e = audio->Finish(); !e.empty()) return fail(e);
  }
  if (edges) {
    if (std::string e = edges->Commit(); !e.empty()) return fail(e);
  }

  for (const RenderSource* s : sources) {
    for (const std::string& w : s->Warnings) err << Program << ": warning: " << w << '\n';
  }
  if (!cut.empty()) {
    err << Program << ": warning: stopped at --max-seconds " << o.MaxSeconds << " before " << cut
        << '\n';
  }
  return 0;
}
