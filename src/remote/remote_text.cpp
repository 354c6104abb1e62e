#include "remote/remote_text.h"

namespace {

// Keys a Morse character or a space: only key and gap codes up to its end
// char, and at least one code that keys or closes a character. This leaves
// out the command characters and the plain pauses.
bool KeysMorse(const CodeEntry& e) {
  bool keys = false;
  for (ElementCode c : e) {
    switch (c) {
      case ElemGap:
        break;
      case ElemDit:
      case ElemDah:
      case ElemCharGap:
      case ElemWordGap:
        keys = true;
        break;
      case ElemEndChar:
        return keys;
      default:
        return false;
    }
  }
  return false;
}

bool Is(const CodeEntry& e, ElementCode first, ElementCode second) {
  return e[0] == first && e[1] == second;
}

// The first byte whose entry starts with the two codes (the rest is never read).
std::uint8_t FirstWith(const std::array<CodeEntry, 256>& table, std::uint8_t preferred,
                       ElementCode first, ElementCode second) {
  if (Is(table[preferred], first, second)) return preferred;
  for (int c = 1; c < 256; ++c) {
    if (Is(table[c], first, second)) return static_cast<std::uint8_t>(c);
  }
  return 0;
}

// cwdaemon's prosign characters and the Tavok characters that key the same.
// Its BT '=' is Tavok's '=' already; its SN '!' and AS '&' have no built-in
// entry and go through the table like any other byte.
char Prosign(char c) {
  switch (c) {
    case '*':
      return 'a';  // AR
    case '<':
      return 's';  // SK
    case '(':
      return 'k';  // KN
    case '>':
      return '~';  // BK
    default:
      return 0;
  }
}

}  // namespace

RemoteAlphabet AlphabetOf(const std::array<CodeEntry, 256>& table) {
  RemoteAlphabet a;
  for (int c = 0; c < 256; ++c) a.Morse[c] = KeysMorse(table[c]);
  a.Pause = FirstWith(table, '_', ElemGap, ElemEndChar);
  a.Faster = FirstWith(table, 128, ElemFaster, ElemEndChar);
  a.Slower = FirstWith(table, 129, ElemSlower, ElemEndChar);
  return a;
}

RemoteText TranslateRemoteText(std::string_view text, const RemoteAlphabet& alphabet) {
  RemoteText out;
  out.Keys.reserve(2 * text.size());
  bool halfSpace = false;
  auto step = [&](std::uint8_t b) {
    if (b != 0) out.Keys.append(2, static_cast<char>(b));
  };
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    switch (c) {
      case '^':
        out.Echo = true;
        out.EchoText = std::string(text.substr(0, i));
        return out;
      case '+':
        step(alphabet.Faster);
        continue;
      case '-':
        step(alphabet.Slower);
        continue;
      case '~':
        halfSpace = true;
        continue;
      default:
        break;
    }
    if (c >= 'a' && c <= 'z') {
      c = static_cast<char>(c - 'a' + 'A');
    } else if (const char p = Prosign(c)) {
      c = p;
    }
    if (!alphabet.Morse[static_cast<std::uint8_t>(c)]) continue;
    out.Keys.push_back(c);
    if (halfSpace && alphabet.Pause != 0) out.Keys.append(2, static_cast<char>(alphabet.Pause));
    halfSpace = false;
  }
  return out;
}
