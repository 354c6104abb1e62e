// The console's colouring rule: which part of the repainted text is drawn as
// still unsent. A plain function of the text and PendingChars(), so the rule
// is tested without a widget; ColorMemo finds the text and paints the ranges.
// Threads: the UI thread (it runs on every repaint of the console).
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

// A colour as the draw event carries it: 0x00BBGGRR.
using TColor = std::uint32_t;
inline constexpr TColor clWhite = 0x00FFFFFF;  // unsent text
inline constexpr TColor clAqua = 0x00FFFF00;   // sent text, the console's font colour
inline constexpr TColor clGray = 0x00808080;   // text lost: queued, never to be sent

// Room the console gives the draw handler for ranges per repaint.
inline constexpr int ColorLimMax = 2;

// One coloured range, offsets counted from the start of the repainted text.
struct TKeyDescr {
  std::int32_t KeyStart = 0;  // first character of the range
  std::int32_t KeyEnd = 0;    // last character, inclusive
  TColor KeyColor = 0;
  std::uint8_t KeyZOrder = 0;  // priority; 0 stands for the rule's ZOrder, 1
};

// What a draw handler hands back: the entries A[0 .. ItemsCount - 1].
struct KeyDescrs {
  std::array<TKeyDescr, ColorLimMax> A{};
  int ItemsCount = 0;
};

// Bytes the character takes in the engine's text (CP932): 1 for ASCII, the
// half-width katakana and the two one-way single-byte mappings (yen sign to
// 0x5C, overline to 0x7E), 2 for everything else. The two halves of a
// surrogate pair count 2 together.
int Cp932Length(char16_t c);

// The draw handler's rule over the repainted text (UTF-16, lines separated by
// '\n', a CR LF pair also accepted): the last pendingChars bytes of the text,
// read as an unsigned 16-bit count and not counting line breaks, in white, and
// with nothing pending the whole text in aqua. One entry; none for an empty
// text. Trailing line breaks are never inside the range.
KeyDescrs UnsentTailKeys(std::u16string_view text, int pendingChars);

// Where the count characters before the last skip ones stand in text,
// counted as UnsentTailKeys counts (CP932 bytes, line breaks left out): the
// positions [first, last), first == last when there are none. Line breaks
// at either end of the span are left out of it.
struct TextSpan {
  int First = 0;
  int Last = 0;
  bool operator==(const TextSpan&) const = default;
};
TextSpan TailSpan(std::u16string_view text, int skip, int count);
