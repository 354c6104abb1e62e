#include "keyer/text_queue.h"

#include <algorithm>
#include <string>

#include "encoding/code_table.h"
#include "keyer/engine.h"
#include "keyer/keyer_control.h"
#include "keyer/keyer_state.h"
#include "keyer/send_buffer.h"

namespace {

void WriteSlot(int slot, std::uint8_t c) {
  const CodeEntry& entry = CodeTable[c];
  const int first = SlotFirst(slot);
  for (int j = 0; j < SlotSize; ++j) BufferSet(first + j, entry[j]);
}

bool PttControlNow() {
  EngineLock lock;
  return Keyer.PttEnabled;
}

}  // namespace

void QueueChar(std::uint8_t c) {
  EngineLock lock;
  WriteSlot(Keyer.WriteSlot, c);
  Keyer.SlotTags[Keyer.WriteSlot - 1] = ++Keyer.QueueTag;
  Keyer.WriteSlot = Keyer.WriteSlot == SlotCount ? 1 : Keyer.WriteSlot + 1;
  const int first = SlotFirst(Keyer.WriteSlot);
  for (int j = 0; j < SlotSize; ++j) BufferSet(first + j, ElemEndText);
}

void QueueText(std::string_view text) {
  // A text and its wrap fill at most 255 slots, leaving one of the 256 for
  // the end marker: a 256th would put that marker over the text's first slot
  // and nothing would be sent. What does not fit goes from the text's end,
  // inside the wrap, so the ')' behind it still switches PTT off.
  const bool ptt = PttControlNow();
  std::string expanded = ExpandEscapes(text);
  const std::size_t room = MaxTextBytes - (ptt ? 2 : 0);
  if (expanded.size() > room) expanded.resize(room);
  const std::string prepared = PttWrap(expanded, ptt);
  for (char c : prepared) QueueChar(static_cast<std::uint8_t>(c));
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
    load.Speed = SpeedPrefixValue(text.substr(1, 2));
    text.remove_prefix(std::min<std::size_t>(3, text.size()));
  }
  load.Text = ExpandEscapes(text);
  if (load.Text.size() > MaxTextBytes) load.Text.resize(MaxTextBytes);
  return load;
}

// Caller holds the engine lock.
void ApplyLoad(const PreparedLoad& load) {
  if (load.HasSpeedPrefix) SetWPM(static_cast<std::uint16_t>(load.Speed));
  const int n = static_cast<int>(load.Text.size());
  for (int i = 1; i <= n; ++i) WriteSlot(i, static_cast<std::uint8_t>(load.Text[i - 1]));
  BufferSet(16 * n + 1, ElemEndText);
}

// Caller holds the engine lock.
void Restart() {
  Keyer.ReadPos = 1;
  Keyer.SequencerRunning = true;
  Keyer.TickCountdown = 1;
}

// The expanded text cut so that it and `wraps` PTT wraps (each a '(' and a
// ')') fit MaxTextBytes with `tail` more bytes behind it: what does not fit
// goes from the text's end, inside the wraps, so the last ')' still switches
// PTT off. Without PTT control the whole is cut at MaxTextBytes, tail and all.
std::string CutInsideWraps(std::string expanded, bool ptt, std::size_t wraps, std::size_t tail) {
  const std::size_t room = MaxTextBytes - (ptt ? 2 * wraps + tail : 0);
  if (ptt && expanded.size() > room) expanded.resize(room);
  return expanded;
}

std::string PrepareWholeText(std::string_view text) {
  const bool ptt = PttControlNow();
  std::string s = PttWrap(CutInsideWraps(ExpandEscapes(text), ptt, 1, 0), ptt);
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

void SendCQ(std::string_view text) {
  // With PTT control the text gets two wraps, its own and SendText's, and
  // the '@' between them: all of them fit, so PTT always goes off.
  const bool ptt = PttControlNow();
  std::string s = PttWrap(CutInsideWraps(ExpandEscapes(text), ptt, 2, 1), ptt);
  s.push_back('@');
  if (s.size() > MaxTextBytes) s.resize(MaxTextBytes);
  // SendText's own preparation: escapes (none left) and a second PTT wrap.
  const PreparedLoad load = PrepareLoad(PrepareWholeText(s));
  EngineLock lock;  // the new count and the load are one unit for the sequencer
  Keyer.LoopCount = 1;
  ApplyLoad(load);
  Restart();
}
