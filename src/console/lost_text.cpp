/*
 * Records each queued byte by its send-buffer tag in two ordered maps, one of slots that count as
 * console characters and one of bytes with no pattern. Each check asks the engine about the
 * watched tags, lowest first, and turns a discarded run into counts of shown slots.
 */
#include "console/lost_text.h"

#include <algorithm>
#include <limits>

namespace {

constexpr std::size_t KeptTags = 1024;  // four send buffers' worth

bool IsLineBreak(std::uint8_t b) {
  return b == '\r' || b == '\n';
}

// The gap between the ranges, 0xA0 to 0xDF, holds single-byte characters such as half-width
// katakana.
bool IsLeadByte(std::uint8_t b) {
  return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
}

}  // namespace

void LostText::Queued(std::uint32_t firstTag, std::string_view bytes, bool pttWrapped,
                      const std::array<CodeEntry, 256>& table) {
  const std::size_t n = bytes.size();
  for (std::size_t i = 0; i < n; ++i) {
    const auto b = static_cast<std::uint8_t>(bytes[i]);
    const auto tag = static_cast<std::uint32_t>(firstTag + i);
    const bool wrap = pttWrapped && (i == 0 || i + 1 == n);
    // Wrap and line-break bytes still get a slot, which keeps the tags in step with the send
    // buffer.
    slots_[tag] = {!wrap && !IsLineBreak(b), false};
    if (!wrap && table[b][0] == ElemEndText && !stops_.count(tag)) {
      stops_[tag] = std::string(bytes.substr(i, IsLeadByte(b) && i + 1 < n ? 2 : 1));
    }
  }
  while (slots_.size() > KeptTags) slots_.erase(slots_.begin());
}

void LostText::TookBackLast() {
  // The two loops may pick different slots: after "(AB)" the first retires the ')' and the second
  // stops counting B.
  for (auto it = slots_.rbegin(); it != slots_.rend(); ++it) {
    if (it->second.Gone) continue;
    it->second.Gone = true;
    stops_.erase(it->first);
    break;
  }
  for (auto it = slots_.rbegin(); it != slots_.rend(); ++it) {
    if (it->second.Shown) {
      it->second.Shown = false;
      return;
    }
  }
}

// Excludes after but includes upTo, so neighbouring ranges never count a slot twice.
int LostText::ShownIn(std::uint32_t after, std::uint32_t upTo) const {
  int count = 0;
  for (auto it = slots_.upper_bound(after); it != slots_.end() && it->first <= upTo; ++it) {
    count += it->second.Shown ? 1 : 0;
  }
  return count;
}

std::vector<LostText::Stop> LostText::Check(const EngineView& engine) {
  std::vector<Stop> happened;
  for (auto it = stops_.begin(); it != stops_.end();) {
    const auto [state, run] = engine({it->first});
    if (state == QueueMarkState::Pending) {
      ++it;
      continue;
    }
    // The run's first unfinished character is this one: the sequencer read
    // its empty entry and ended the text there.
    if (state == QueueMarkState::Discarded && run && run->From + 1 == it->first) {
      // With "AB,CD" at tags 10 to 14, the comma stops a run From 11 To 14: Lost is 3, and After
      // counts from tag 15.
      happened.push_back({it->second, ShownIn(run->From, run->To),
                          ShownIn(run->To, std::numeric_limits<std::uint32_t>::max())});
      it = stops_.erase(it, stops_.upper_bound(run->To));  // the stops behind it went too
      continue;
    }
    it = stops_.erase(it);
  }
  return happened;
}

std::string StopMessage(std::string_view cp932Char, const std::string& shown) {
  const auto b = cp932Char.empty() ? std::uint8_t{0} : static_cast<std::uint8_t>(cp932Char[0]);
  // Must precede the control-code test, which would also match CR and LF.
  if (IsLineBreak(b)) return "Stopped at a line break: line breaks have no code";
  if (b < 0x20 || b == 0x7F)
    return "Stopped at character " + std::to_string(b) + ": no code for it";
  if (cp932Char.size() > 1) {
    return "Stopped at '" + shown +
           "': no code for it (the code table has single-byte characters only)";
  }
  return "Stopped at '" + shown + "': no code for it (add it to TAVOK.COD)";
}
