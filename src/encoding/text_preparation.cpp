/*
 * Rewrites message text step by step, each function taking a view and returning a new string or a
 * number. The steps do not call one another, so the caller chooses their order, and the PTT
 * setting comes in as an argument, so no engine lock is needed.
 */
#include "encoding/text_preparation.h"

namespace {

// from must not be empty: an empty one would match at every position while the text keeps growing.
void ReplaceAll(std::string& text, std::string_view from, char to) {
  std::size_t pos = 0;
  while ((pos = text.find(from, pos)) != std::string::npos) {
    text.replace(pos, from.size(), 1, to);
    ++pos;
  }
}

int HexDigit(char b) {
  if (b >= '0' && b <= '9') return b - '0';
  if (b >= 'a' && b <= 'f') return b - 'a' + 10;
  if (b >= 'A' && b <= 'F') return b - 'A' + 10;
  return -1;
}

}  // namespace

std::string TranslateProsigns(std::string_view text, std::string_view callSign) {
  std::string out;
  out.reserve(text.size() + callSign.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '$') {
      out.push_back(text[i]);
      continue;
    }
    const bool hasNext = i + 1 < text.size();
    // The call sign goes to out, not back into text, so a '$' inside it survives.
    if (hasNext && text[i + 1] == 'C') out.append(callSign);
    if (hasNext) ++i;  // the byte behind the '$' goes with it
  }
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
    s[p] = '_';
    // Both the sign and the digit must exist; a text ending in "\+" becomes "_+".
    if (p + 2 < s.size()) {
      const char op = s[p + 1];
      const char digit = s[p + 2];
      if ((op == '+' || op == '-') && digit >= '1' && digit <= '9') {
        const char step = static_cast<char>(op == '+' ? SpeedUpChar : SpeedDownChar);
        // "\-2" shrinks to two bytes 129, "\+9" grows to nine bytes 128.
        s.replace(p, 3, static_cast<std::size_t>(digit - '0'), step);
      }
    }
    // Inserted bytes are 128 or 129, never a backslash, so the scan may
    // go on from p.
  }
  return s;
}

std::string PttWrap(std::string_view text, bool pttEnabled) {
  if (!pttEnabled) return std::string(text);
  std::string wrapped;
  wrapped.reserve(text.size() + 2);
  wrapped.push_back('(');
  wrapped.append(text);
  wrapped.push_back(')');
  return wrapped;
}

std::int32_t SpeedPrefixValue(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size() && s[i] == ' ') ++i;
  if (i < s.size() && s[i] == '$') {
    std::int32_t value = 0;
    // HexDigit's -1 ends the number, so "$G" gives 0.
    for (++i; i < s.size() && HexDigit(s[i]) >= 0; ++i) value = value * 16 + HexDigit(s[i]);
    return value;
  }
  bool negative = false;
  // One sign at most is taken; "+-" stops at the second and gives 0.
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
  std::int32_t value = 0;
  for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) value = value * 10 + (s[i] - '0');
  return negative ? -value : value;
}
