#include "platform/text_codec.h"

#include <iconv.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

// Length of the UTF-8 sequence that starts with b, or 0 for a byte that
// cannot start one.
std::size_t Utf8Length(unsigned char b) {
  if (b < 0x80) return 1;
  if (b >= 0xC2 && b <= 0xDF) return 2;
  if (b >= 0xE0 && b <= 0xEF) return 3;
  if (b >= 0xF0 && b <= 0xF4) return 4;
  return 0;
}

std::string Hex(std::string_view bytes) {
  std::string out;
  char buf[8];
  for (unsigned char b : bytes) {
    std::snprintf(buf, sizeof buf, out.empty() ? "0x%02X" : " 0x%02X", b);
    out += buf;
  }
  return out;
}

// True when rest starts with a well-formed UTF-8 sequence: right continuation
// bytes, no overlong form, no surrogate, nothing above U+10FFFF.
bool WellFormedUtf8Char(std::string_view rest) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(rest[i]); };
  const std::size_t n = Utf8Length(byte(0));
  if (n == 0 || n > rest.size()) return false;
  for (std::size_t i = 1; i < n; ++i) {
    if ((byte(i) & 0xC0) != 0x80) return false;
  }
  if (n < 3) return true;
  const unsigned char b0 = byte(0), b1 = byte(1);
  return !(b0 == 0xE0 && b1 < 0xA0) && !(b0 == 0xED && b1 > 0x9F) && !(b0 == 0xF0 && b1 < 0x90) &&
         !(b0 == 0xF4 && b1 > 0x8F);
}

// Names the UTF-8 character at the start of rest: the character itself and
// its code point, e.g. "€" (U+20AC); a malformed one by its first byte.
std::string NameUtf8Char(std::string_view rest) {
  if (!WellFormedUtf8Char(rest)) return "byte " + Hex(rest.substr(0, 1));
  const std::size_t n = Utf8Length(static_cast<unsigned char>(rest[0]));
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(rest[i]); };
  char32_t cp = n == 1 ? byte(0) : byte(0) & (0x7F >> n);
  for (std::size_t i = 1; i < n; ++i) cp = (cp << 6) | (byte(i) & 0x3F);
  char buf[16];
  std::snprintf(buf, sizeof buf, "U+%04X", static_cast<unsigned>(cp));
  if (cp < 0x20 || (cp >= 0x7F && cp < 0xA0)) return buf;  // unprintable
  std::string name = "\"";
  name.append(rest.substr(0, n));
  return name + "\" (" + buf + ")";
}

struct Converter {
  iconv_t Cd;
  explicit Converter(const char* to, const char* from) : Cd(iconv_open(to, from)) {}
  ~Converter() {
    if (Cd != reinterpret_cast<iconv_t>(-1)) iconv_close(Cd);
  }
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;
};

// What a conversion does with a character it cannot convert: without a
// replacement the whole conversion fails; with one, With takes its place and
// the Width(rest) bytes it stands for are skipped.
struct Replacement {
  std::size_t (*Width)(std::string_view rest);
  std::string_view With;
};

// Runs the whole input through iconv. On failure returns the input offset of
// the character that failed and the errno that says why.
TextConversion Convert(const char* to, const char* from, std::string_view in,
                       std::string (*describe)(std::string_view rest, int err),
                       const Replacement* replace = nullptr) {
  TextConversion result;
  Converter conv(to, from);
  if (conv.Cd == reinterpret_cast<iconv_t>(-1)) {
    result.Error =
        std::string("iconv cannot convert ") + from + " to " + to + ": " + std::strerror(errno);
    return result;
  }
  std::string out(in.size() + 16, '\0');  // grows below when iconv runs out of room
  char* inPtr = const_cast<char*>(in.data());
  std::size_t inLeft = in.size();
  char* outPtr = out.data();
  std::size_t outLeft = out.size();
  const auto grow = [&] {
    const std::size_t used = out.size() - outLeft;
    out.resize(out.size() * 2);
    outPtr = out.data() + used;
    outLeft = out.size() - used;
  };
  while (inLeft > 0) {
    if (iconv(conv.Cd, &inPtr, &inLeft, &outPtr, &outLeft) != static_cast<std::size_t>(-1)) {
      continue;
    }
    if (errno == E2BIG) {
      grow();
      continue;
    }
    const int err = errno;
    const std::size_t offset = in.size() - inLeft;
    if (replace == nullptr) {
      result.ErrorOffset = offset;
      result.Error = describe(in.substr(offset), err);
      return result;
    }
    while (outLeft < replace->With.size()) grow();
    outPtr = std::copy(replace->With.begin(), replace->With.end(), outPtr);
    outLeft -= replace->With.size();
    const std::size_t skip = std::min(inLeft, replace->Width(in.substr(offset)));
    inPtr += skip;
    inLeft -= skip;
  }
  out.resize(out.size() - outLeft);
  result.Text = std::move(out);
  return result;
}

// The bytes one '?' stands for: a whole character, or one byte that is no
// UTF-8.
std::size_t Utf8FailureWidth(std::string_view rest) {
  return WellFormedUtf8Char(rest) ? Utf8Length(static_cast<unsigned char>(rest[0])) : 1;
}

// The bytes one U+FFFD stands for: a lead byte and a trail byte from 0x80 up
// (a pair CP932 leaves unassigned), else the one byte.
std::size_t Cp932FailureWidth(std::string_view rest) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(rest[i]); };
  const bool pair =
      IsCp932LeadByte(byte(0)) && rest.size() > 1 && byte(1) >= 0x80 && byte(1) <= 0xFC;
  return pair ? 2 : 1;
}

std::string DescribeUtf8Failure(std::string_view rest, int err) {
  // EILSEQ on a well-formed sequence: a character that CP932 lacks.
  if (err == EILSEQ && WellFormedUtf8Char(rest)) {
    return NameUtf8Char(rest) + " has no Shift-JIS (CP932) form";
  }
  return "invalid UTF-8: " + NameUtf8Char(rest);
}

std::string DescribeCp932Failure(std::string_view rest, int) {
  const bool pair = IsCp932LeadByte(static_cast<unsigned char>(rest[0])) && rest.size() > 1;
  return "no Shift-JIS (CP932) character: " + Hex(rest.substr(0, pair ? 2 : 1));
}

}  // namespace

TextConversion Utf8ToCp932(std::string_view utf8) {
  return Convert("CP932", "UTF-8", utf8, DescribeUtf8Failure);
}

TextConversion Cp932ToUtf8(std::string_view cp932) {
  return Convert("UTF-8", "CP932", cp932, DescribeCp932Failure);
}

std::string Utf8ToCp932Replacing(std::string_view utf8) {
  static constexpr Replacement QuestionMark{Utf8FailureWidth, "?"};
  return Convert("CP932", "UTF-8", utf8, nullptr, &QuestionMark).Text;
}

std::string Cp932ToUtf8Replacing(std::string_view cp932) {
  static constexpr Replacement ReplacementCharacter{Cp932FailureWidth, "\xEF\xBF\xBD"};
  return Convert("UTF-8", "CP932", cp932, nullptr, &ReplacementCharacter).Text;
}
