/*
 * Copies each text byte's CodeTable entry into a slot of the send buffer, in one of two ways.
 * Type-ahead appends at Keyer.WriteSlot, one lock hold per character, and keeps an end marker
 * behind the last one. A whole load is first prepared as a string, then written from slot 1 under
 * a single hold, so the sequencer cannot read a half-written text. SendText and SendCQ restart the
 * sequencer under that same hold; LoadBuffer leaves its position alone.
 */
#include "encoding/message_loading.h"

#include <algorithm>

#include "encoding/code_table.h"
#include "keyer/engine.h"
#include "keyer/keyer_control.h"
#include "keyer/send_buffer.h"

namespace {

// The search resumes behind the inserted byte, so a replacement never becomes part of a later
// match in the same pass.
void ReplaceAll(std::string& text, std::string_view from, char to) {
  std::size_t pos = 0;
  while ((pos = text.find(from, pos)) != std::string::npos) {
    text.replace(pos, from.size(), 1, to);
    ++pos;
  }
}

// Caller holds the engine lock. Slots count from 1.
void WriteSlot(int slot, std::uint8_t c) {
  const CodeEntry& entry = CodeTable[c];
  const int first = SlotFirst(slot);
  for (int j = 0; j < SlotSize; ++j) BufferSet(first + j, entry[j]);
}

int HexDigit(char b) {
  if (b >= '0' && b <= '9') return b - '0';
  if (b >= 'a' && b <= 'f') return b - 'a' + 10;
  if (b >= 'A' && b <= 'F') return b - 'A' + 10;
  return -1;
}

}  // namespace

// A '$' takes the next byte with it even when that is another '$': "$$C" gives "C".
std::string TranslateProsigns(std::string_view text, std::string_view callSign) {
  std::string out;
  out.reserve(text.size() + callSign.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '$') {
      out.push_back(text[i]);
      continue;
    }
    const bool hasNext = i + 1 < text.size();
    if (hasNext && text[i + 1] == 'C') out.append(callSign);
    if (hasNext) ++i;  // the byte behind the '$' goes with it
  }
  // The call sign is already in place, so a bracket sign inside it is converted too.
  ReplaceAll(out, "[AR]", 'a');
  ReplaceAll(out, "[SK]", 's');
  ReplaceAll(out, "[VA]", 's');
  ReplaceAll(out, "[KN]", 'k');
  ReplaceAll(out, "[BK]", '~');
  return out;
}

std::string ExpandEscapes(std::string_view text) {
  std::string s(text);
  std::size_t p = 0;
  while ((p = s.find('\\', p)) != std::string::npos) {
    // Turning the backslash into '_' first settles every incomplete or out-of-range escape: "\+0"
    // ends as "_+0". A valid "\+3" is then replaced whole, '_' included, by three bytes 128.
    s[p] = '_';
    if (p + 2 < s.size()) {
      const char op = s[p + 1];
      const char digit = s[p + 2];
      if ((op == '+' || op == '-') && digit >= '1' && digit <= '9') {
        const char step = static_cast<char>(op == '+' ? SpeedUpChar : SpeedDownChar);
        s.replace(p, 3, static_cast<std::size_t>(digit - '0'), step);
      }
    }
    // Inserted bytes are 128 or 129, never a backslash, so the scan may
    // go on from p.
  }
  return s;
}

std::string PttWrap(std::string_view text) {
  bool ptt;
  {
    // The lock covers just the flag read; the string is built after its release.
    EngineLock lock;
    ptt = Keyer.PttEnabled;
  }
  if (!ptt) return std::string(text);
  std::string wrapped;
  wrapped.reserve(text.size() + 2);
  wrapped.push_back('(');
  wrapped.append(text);
  wrapped.push_back(')');
  return wrapped;
}

void QueueChar(std::uint8_t c) {
  EngineLock lock;
  WriteSlot(Keyer.WriteSlot, c);
  // Slots count from 1, the tag array from 0.
  Keyer.SlotTags[Keyer.WriteSlot - 1] = ++Keyer.QueueTag;
  Keyer.WriteSlot = Keyer.WriteSlot == SlotCount ? 1 : Keyer.WriteSlot + 1;
  // WriteSlot has already moved on here. End codes in that slot keep the sequencer from running
  // into old contents, but they overwrite whatever it held; behind the last slot that is slot 1.
  const int first = SlotFirst(Keyer.WriteSlot);
  for (int j = 0; j < SlotSize; ++j) BufferSet(first + j, ElemEndText);
}

void QueueText(std::string_view text) {
  const std::string prepared = PttWrap(ExpandEscapes(text));
  // Each byte takes its own lock hold, so sending may begin before the last one is queued.
  for (char c : prepared) QueueChar(static_cast<std::uint8_t>(c));
}

// "$F" gives 15, "-5" gives -5, "2x" gives 2, and a string without digits gives 0.
std::int32_t SpeedPrefixValue(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size() && s[i] == ' ') ++i;
  if (i < s.size() && s[i] == '$') {
    std::int32_t value = 0;
    for (++i; i < s.size() && HexDigit(s[i]) >= 0; ++i) value = value * 16 + HexDigit(s[i]);
    return value;
  }
  bool negative = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
  std::int32_t value = 0;
  for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) value = value * 10 + (s[i] - '0');
  return negative ? -value : value;
}

namespace {

// A whole load, prepared outside the engine lock (nothing under the lock may
// allocate): the speed prefix taken off and the escapes expanded.
struct PreparedLoad {
  bool HasSpeedPrefix = false;
  std::int32_t Speed = 0;
  std::string Text;
};

PreparedLoad PrepareLoad(std::string_view text) {
  PreparedLoad load;
  if (!text.empty() && text[0] == '>') {
    load.HasSpeedPrefix = true;
    // ">25CQ" gives speed 25 and text "CQ". A short ">5" gives 5 and an empty text, hence the
    // limit on the bytes removed.
    load.Speed = SpeedPrefixValue(text.substr(1, 2));
    text.remove_prefix(std::min<std::size_t>(3, text.size()));
  }
  load.Text = ExpandEscapes(text);
  // The cut follows the expansion because a three-byte escape can grow to nine bytes. 255
  // characters leave the last slot free for the end code.
  if (load.Text.size() > MaxTextBytes) load.Text.resize(MaxTextBytes);
  return load;
}

// Caller holds the engine lock.
void ApplyLoad(const PreparedLoad& load) {
  // SetWPM ignores speeds outside 1 to 60. A negative one wraps far above that, -5 to 65531, and
  // so changes nothing.
  if (load.HasSpeedPrefix) SetWPM(static_cast<std::uint16_t>(load.Speed));
  const int n = static_cast<int>(load.Text.size());
  for (int i = 1; i <= n; ++i) WriteSlot(i, static_cast<std::uint8_t>(load.Text[i - 1]));
  // First position of the slot behind the text: 4081 for 255 characters, 1 for an empty text.
  BufferSet(16 * n + 1, ElemEndText);
}

// Caller holds the engine lock.
void Restart() {
  // Starting over also ends a pause and replaces any wait under way.
  Keyer.ReadPos = 1;
  Keyer.SequencerRunning = true;
  Keyer.TickCountdown = 1;
}

std::string PrepareWholeText(std::string_view text) {
  std::string s = PttWrap(ExpandEscapes(text));
  if (s.size() > MaxTextBytes) s.resize(MaxTextBytes);
  return s;
}

}  // namespace

void LoadBuffer(std::string_view text) {
  const PreparedLoad load = PrepareLoad(text);
  EngineLock lock;
  ApplyLoad(load);
}

void SendText(std::string_view text) {
  const PreparedLoad load = PrepareLoad(PrepareWholeText(text));
  EngineLock lock;
  ApplyLoad(load);
  Restart();
}

// With PTT control on, "CQ" is loaded as "((CQ)@)".
void SendCQ(std::string_view text) {
  std::string s = PttWrap(ExpandEscapes(text));
  s.push_back('@');
  if (s.size() > MaxTextBytes) s.resize(MaxTextBytes);
  // SendText's own preparation: escapes (none left) and a second PTT wrap.
  const PreparedLoad load = PrepareLoad(PrepareWholeText(s));
  EngineLock lock;  // the new count and the load are one unit for the sequencer
  Keyer.LoopCount = 1;
  ApplyLoad(load);
  Restart();
}
