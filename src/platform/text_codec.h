// Conversion between UTF-8 (what the operator's terminal, files and Qt use)
// and CP932, the Shift-JIS code page in which the engine, the settings file and
// the code-table file keep text, one byte per character to the engine.
// glibc's iconv "CP932", not "SHIFT_JIS": the latter maps 0x5C to the yen sign
// and rejects the NEC and IBM extensions.
//
// Threads: any; each call opens its own converter.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

struct TextConversion {
  std::string Text;             // the converted text; empty when Error is set
  std::string Error;            // empty on success; else names the offending character
  std::size_t ErrorOffset = 0;  // byte offset of that character in the input

  bool Ok() const { return Error.empty(); }
};

// A character without a CP932 form, or bytes that are not UTF-8, fail the
// whole conversion; nothing is dropped or replaced.
TextConversion Utf8ToCp932(std::string_view utf8);
// Bytes that are no CP932 character (0x80, 0xA0, 0xFD to 0xFF, a lead byte
// without its trail byte) fail the whole conversion.
TextConversion Cp932ToUtf8(std::string_view cp932);

// The window's rule, for text that must be shown or sent whatever it holds;
// these never fail:
// - to CP932, each character without a CP932 form, and each byte that is no
//   UTF-8, becomes '?';
// - from CP932, each byte that is no CP932 character becomes U+FFFD: a lead
//   byte with a trail byte from 0x80 up takes that byte with it, but never an
//   ASCII byte, which shows as itself (the engine keys it as itself).
// Where stored bytes may be no CP932 text (a message in the settings file),
// the caller keeps them unless the operator changed what was shown.
std::string Utf8ToCp932Replacing(std::string_view utf8);
std::string Cp932ToUtf8Replacing(std::string_view cp932);

// True for a byte that starts a two-byte CP932 character.
constexpr bool IsCp932LeadByte(unsigned char b) {
  return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
}
