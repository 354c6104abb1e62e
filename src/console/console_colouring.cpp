#include "console/console_colouring.h"

namespace {

bool IsLineBreak(char16_t c) {
  return c == u'\r' || c == u'\n';
}

}  // namespace

int Cp932Length(char16_t c) {
  if (c < 0x80 || (c >= 0xFF61 && c <= 0xFF9F) || c == 0x00A5 || c == 0x203E) return 1;
  if (c >= 0xDC00 && c <= 0xDFFF) return 0;  // low surrogate: its high half counts the pair
  return 2;
}

KeyDescrs UnsentTailKeys(std::u16string_view text, int pendingChars) {
  KeyDescrs keys;
  const int length = static_cast<int>(text.size());
  if (length == 0) return keys;

  // A negative count (type-ahead during a CQ call) becomes a large one, so the
  // whole visible text turns white until the buffer comes to rest.
  const unsigned pending = static_cast<std::uint16_t>(pendingChars);

  int last = length - 1;
  while (last > 0 && IsLineBreak(text[last])) --last;

  TKeyDescr& key = keys.A[0];
  key.KeyEnd = last;
  if (pending > 0) {
    int start = length - 1;
    unsigned counted = 0;
    for (;; --start) {
      if (!IsLineBreak(text[start])) counted += Cp932Length(text[start]);
      if (counted >= pending || start == 0) break;
    }
    key.KeyStart = start;
    key.KeyColor = clWhite;
  } else {
    key.KeyStart = 0;
    key.KeyColor = clAqua;
  }
  key.KeyZOrder = 1;
  keys.ItemsCount = 1;
  return keys;
}

TextSpan TailSpan(std::u16string_view text, int skip, int count) {
  int last = static_cast<int>(text.size());
  for (int skipped = 0; last > 0 && skipped < skip;) {
    --last;
    if (!IsLineBreak(text[last])) skipped += Cp932Length(text[last]);
  }
  while (last > 0 && IsLineBreak(text[last - 1])) --last;
  int first = last;
  for (int taken = 0; first > 0 && taken < count;) {
    --first;
    if (!IsLineBreak(text[first])) taken += Cp932Length(text[first]);
  }
  while (first < last && IsLineBreak(text[first])) ++first;
  return {first, last};
}
