// Message loading: prepares texts (call sign, prosigns, escapes, PTT wrap,
// speed prefix) and writes them into the send buffer as type-ahead or as a
// whole load. Texts are byte strings in CP932, one byte one character.
// Threads: the UI thread (or the render tool's and the network server's
// single writer); each buffer unit takes the engine lock.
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

// '(' + text + ')' when PTT control is on.
std::string PttWrap(std::string_view text);

// Appends character c's slot at WriteSlot and fills the next slot with 255.
void QueueChar(std::uint8_t c);
// ExpandEscapes, PTT wrap, then QueueChar per byte. Not cut.
void QueueText(std::string_view text);
// Loads text from slot 1: speed prefix, escapes, slots, a single 255 behind.
// A text still longer than 255 bytes after those steps is cut to 255.
void LoadBuffer(std::string_view text);
// Escapes, PTT wrap, cut to 255, LoadBuffer and restart at position 1, as one
// unit.
void SendText(std::string_view text);
// Escapes, PTT wrap, LoopCount := 1, '@' appended, cut to 255, SendText.
void SendCQ(std::string_view text);

// The speed prefix's two-character number: leading spaces, then decimal
// digits with an optional sign or hexadecimal digits after '$'; conversion
// stops at the first byte that does not fit.
std::int32_t SpeedPrefixValue(std::string_view twoChars);
