// Text preparation: the steps a text goes through before it is written into
// the send buffer (call sign, prosigns, escapes, PTT wrap, speed prefix).
// Plain functions over byte strings in CP932, one byte one character; they
// touch no engine state. Any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

inline constexpr std::size_t MaxTextBytes = 255;
inline constexpr std::uint8_t SpeedUpChar = 128;    // sends ElemFaster
inline constexpr std::uint8_t SpeedDownChar = 129;  // sends ElemSlower

// "$C" becomes callSign (not scanned again), any other "$x" pair or a final
// "$" is removed; then [AR] -> 'a', [SK] and [VA] -> 's', [KN] -> 'k',
// [BK] -> '~', one pass each, in that order.
std::string TranslateProsigns(std::string_view text, std::string_view callSign);

// Backslash escapes: "\+N" -> N bytes 128, "\-N" -> N bytes 129 (N 1..9),
// every other backslash -> '_'.
std::string ExpandEscapes(std::string_view text);

// '(' + text + ')' when pttEnabled (PTT control is on), else the text.
std::string PttWrap(std::string_view text, bool pttEnabled);

// The speed prefix's two-character number: leading spaces, then decimal
// digits with an optional sign or hexadecimal digits after '$'; conversion
// stops at the first byte that does not fit.
std::int32_t SpeedPrefixValue(std::string_view twoChars);
