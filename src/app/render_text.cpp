/*
 * Turns UTF-8 text into prepared CP932 bytes and maps each prepared byte back to a line and
 * column. Preparation cuts the converted text at spaces that survive translation and records a
 * segment for each stretch, merging neighbours that come out byte for byte. Describe walks the
 * other way: prepared index to segment, segment to source index, source index to position through
 * the line starts. These lookups use the members the last successful Prepare filled, so it has to
 * run first.
 */
#include "app/render_text.h"

#include <algorithm>
#include <cstdio>

#include "encoding/text_preparation.h"
#include "platform/text_codec.h"

namespace {

constexpr std::string_view Utf8Bom = "\xEF\xBB\xBF";

std::string Where(const TextPosition& p) {
  return "line " + std::to_string(p.Line) + ", column " + std::to_string(p.Column);
}

}  // namespace

TextPosition Utf8Position(std::string_view utf8, std::size_t offset) {
  TextPosition p;
  for (std::size_t i = 0; i < offset && i < utf8.size(); ++i) {
    const char c = utf8[i];
    if (c == '\n' || c == '\r') {
      if (c == '\r' && i + 1 < offset && utf8[i + 1] == '\n') ++i;
      ++p.Line;
      p.Column = 1;
    } else if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) {
      ++p.Column;  // each character starts with a byte that is no continuation byte
    }
  }
  return p;
}

std::string RenderText::Prepare(std::string_view utf8, const std::optional<std::string>& callSign,
                                const LetterFold& fold) {
  // Dropped before conversion, so error offsets and columns count from the first real character.
  if (utf8.substr(0, Utf8Bom.size()) == Utf8Bom) utf8.remove_prefix(Utf8Bom.size());
  const TextConversion text = Utf8ToCp932(utf8);
  // Returns before any member changes, so an earlier preparation stays intact.
  if (!text.Ok()) return Where(Utf8Position(utf8, text.ErrorOffset)) + ": " + text.Error;
  callSign_.reset();
  if (callSign) {
    const TextConversion call = Utf8ToCp932(*callSign);
    if (!call.Ok()) return "--call: " + call.Error;
    callSign_ = call.Text;
  }
  fold_ = fold;

  // Line breaks become word spaces; a line starts behind each.
  source_.clear();
  // The first line starts at 0 even in an empty text, so PositionOf finds a line start at or
  // before any index.
  lineStarts_.assign(1, 0);
  const std::string& in = text.Text;
  for (std::size_t i = 0; i < in.size();) {
    if (in[i] == '\r' || in[i] == '\n') {
      source_.push_back(' ');
      i += in[i] == '\r' && i + 1 < in.size() && in[i + 1] == '\n' ? 2 : 1;
      lineStarts_.push_back(source_.size());
      continue;
    }
    const std::size_t n = IsCp932LeadByte(static_cast<unsigned char>(in[i])) ? 2 : 1;
    source_.append(in, i, n);
    i += n;
  }

  prepared_.clear();
  segments_.clear();
  std::size_t start = 0;
  for (std::size_t i = 0; i < source_.size(); ++i) {
    const bool last = i + 1 == source_.size();
    if (source_[i] != ' ' && !last) continue;  // a space is never a CP932 trail byte
    const std::string_view piece = std::string_view(source_).substr(start, i + 1 - start);
    const std::string translated =
        callSign_ ? TranslateProsigns(piece, *callSign_) : std::string(piece);
    // start stays put here, so the next piece begins at the same place and is translated again as
    // a whole, with the following word included.
    if (!last && (translated.empty() || translated.back() != ' ')) continue;  // "$ " took the space
    const std::string expanded = ExpandEscapes(Fold(translated));
    const bool aligned = expanded == Fold(std::string(piece));
    // Merging keeps offsets exact because both sides map one to one: "CQ CQ" becomes one segment
    // of SourceLength 5.
    if (aligned && !segments_.empty() && segments_.back().Aligned) {
      segments_.back().SourceLength += static_cast<std::uint32_t>(piece.size());
    } else {
      segments_.push_back({static_cast<std::uint32_t>(start),
                           static_cast<std::uint32_t>(piece.size()),
                           static_cast<std::uint32_t>(prepared_.size()), aligned});
    }
    prepared_ += expanded;
    start = i + 1;
  }
  return "";
}

// Never changes the length, so folded text still lines up with its source byte for byte.
std::string RenderText::Fold(std::string text) const {
  if (fold_.none()) return text;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto b = static_cast<unsigned char>(text[i]);
    if (IsCp932LeadByte(b)) {
      ++i;  // its trail byte may look like a letter
    } else if (b >= 'a' && b <= 'z' && fold_[b - 'a']) {
      text[i] = static_cast<char>(b - 'a' + 'A');
    }
  }
  return text;
}

// Must apply the same steps in the same order as Prepare, or the prefix comparison in SourceIndex
// stops matching.
std::string RenderText::PrepareSegment(std::string_view source) const {
  return ExpandEscapes(
      Fold(callSign_ ? TranslateProsigns(source, *callSign_) : std::string(source)));
}

// preparedIndex must lie inside prepared_; with no segments, std::prev would have nothing to step
// back to.
std::size_t RenderText::SourceIndex(std::size_t preparedIndex) const {
  const auto it =
      std::upper_bound(segments_.begin(), segments_.end(), preparedIndex,
                       [](std::size_t index, const Segment& s) { return index < s.PreparedStart; });
  const Segment& seg = *std::prev(it);
  const std::size_t local = preparedIndex - seg.PreparedStart;
  if (seg.Aligned) return seg.SourceStart + local;
  // The shortest start of the segment whose preparation already yields this
  // byte: its last character is the one the byte came from.
  const std::string_view source =
      std::string_view(source_).substr(seg.SourceStart, seg.SourceLength);
  for (std::size_t m = 1; m <= source.size(); ++m) {
    const std::string p = PrepareSegment(source.substr(0, m));
    // Compares everything up to the byte, not the byte alone, so a prefix that cuts a notation
    // short and prepares differently is passed over.
    if (p.size() > local && p.compare(0, local + 1, prepared_, seg.PreparedStart, local + 1) == 0) {
      return seg.SourceStart + m - 1;
    }
  }
  // No prefix reproduced the byte, so the segment's start is the nearest known place.
  return seg.SourceStart;
}

TextPosition RenderText::PositionOf(std::size_t sourceIndex) const {
  const auto next = std::upper_bound(lineStarts_.begin(), lineStarts_.end(), sourceIndex);
  TextPosition p;
  p.Line = static_cast<std::size_t>(next - lineStarts_.begin());
  // Each CP932 character (one or two bytes) is one column.
  for (std::size_t i = *std::prev(next); i < sourceIndex; ++p.Column) {
    i += IsCp932LeadByte(static_cast<unsigned char>(source_[i])) ? 2 : 1;
  }
  return p;
}

std::string RenderText::Describe(std::size_t index) const {
  const auto b = static_cast<unsigned char>(prepared_[index]);
  std::string name;
  const std::size_t n = IsCp932LeadByte(b) && index + 1 < prepared_.size() ? 2 : 1;
  const TextConversion utf8 = Cp932ToUtf8(std::string_view(prepared_).substr(index, n));
  // Control bytes and bytes that don't convert are shown in hex, such as "byte 0x0A".
  if (b >= 0x20 && b != 0x7F && utf8.Ok()) {
    name = "\"" + utf8.Text + "\"";
  } else {
    char buf[16];
    std::snprintf(buf, sizeof buf, "byte 0x%02X", b);
    name = buf;
  }
  return name + " (" + Where(PositionOf(SourceIndex(index))) + ")";
}
