#include "remote/winkeyer_text.h"

namespace {

constexpr std::string_view LetterPatterns[26] = {
    ".-",   "-...", "-.-.", "-..",  ".",   "..-.", "--.",  "....", "..",
    ".---", "-.-",  ".-..", "--",   "-.",  "---",  ".--.", "--.-", ".-.",
    "...",  "-",    "..-",  "...-", ".--", "-..-", "-.--", "--..",
};
constexpr std::string_view DigitPatterns[10] = {
    "-----", ".----", "..---", "...--", "....-", ".....", "-....", "--...", "---..", "----.",
};

struct Sign {
  std::uint8_t Char;
  std::string_view Pattern;
};
// The WinKeyer's punctuation and prosign characters. The paddle echo names a
// pattern by the first of them that keys it, so AR echoes as '+' and KN as '('.
constexpr Sign Signs[] = {
    {'/', "-..-."},  {'?', "..--.."}, {'=', "-...-"},   {'.', ".-.-.-"}, {',', "--..--"},
    {'+', ".-.-."},  {'>', "...-.-"}, {'(', "-.--."},   {'-', "-....-"}, {'\'', ".----."},
    {'"', ".-..-."}, {')', "-.--.-"}, {'$', "...-..-"}, {'@', ".--.-."}, {'[', ".-..."},
    {';', ".-.-"},   {'!', "-.-.--"}, {'<', ".-.-."},   {':', "-.--."},  {']', "-.--."},
    {'\\', "-..-."}, {'&', ".-..."},
};

// The pattern of an entry that keys exactly one character: elements and gaps
// only, up to its ElemEndChar, closed by a character (or word) gap.
std::string CharacterPattern(const CodeEntry& e) {
  std::string pattern;
  bool closed = false;
  for (ElementCode c : e) {
    switch (c) {
      case ElemDit:
      case ElemDah:
        if (closed) return {};  // elements behind the closing gap
        pattern.push_back(c == ElemDit ? '.' : '-');
        break;
      case ElemGap:
        break;
      case ElemCharGap:
      case ElemWordGap:
        closed = !pattern.empty();
        if (!closed) return {};
        break;
      case ElemEndChar:
        return closed ? pattern : std::string{};
      default:
        return {};
    }
  }
  return {};  // no ElemEndChar: the entry runs on into the next slot
}

bool Starts(const CodeEntry& e, std::initializer_list<ElementCode> codes) {
  std::size_t i = 0;
  for (ElementCode c : codes) {
    if (e[i++] != c) return false;
  }
  return true;
}

// The preferred byte if its entry starts with codes, else the first that does.
std::uint8_t FirstWith(const std::array<CodeEntry, 256>& table, std::uint8_t preferred,
                       std::initializer_list<ElementCode> codes) {
  if (Starts(table[preferred], codes)) return preferred;
  for (int c = 1; c < 256; ++c) {
    if (Starts(table[c], codes)) return static_cast<std::uint8_t>(c);
  }
  return 0;
}

}  // namespace

WinKeyerAlphabet WinKeyerAlphabetOf(const std::array<CodeEntry, 256>& table) {
  WinKeyerAlphabet a;
  // Letters and digits first, so a pattern two bytes share goes to the letter.
  auto add = [&](int c) {
    const std::string p = CharacterPattern(table[c]);
    if (!p.empty()) a.ByPattern.emplace(p, static_cast<std::uint8_t>(c));
  };
  for (int c = 'A'; c <= 'Z'; ++c) add(c);
  for (int c = '0'; c <= '9'; ++c) add(c);
  for (int c = 1; c < 256; ++c) add(c);
  a.Space = FirstWith(table, ' ', {ElemGap, ElemCharGap, ElemEndChar});
  a.Pause = FirstWith(table, '_', {ElemGap, ElemEndChar});
  a.LoneDit = FirstWith(table, 'p', {ElemDit, ElemGap, ElemEndChar});
  a.LoneDah = FirstWith(table, 'q', {ElemDah, ElemGap, ElemEndChar});
  return a;
}

std::string_view WinKeyerPattern(std::uint8_t c) {
  if (c >= 'a' && c <= 'z') return LetterPatterns[c - 'a'];
  if (c >= 'A' && c <= 'Z') return LetterPatterns[c - 'A'];
  if (c >= '0' && c <= '9') return DigitPatterns[c - '0'];
  for (const Sign& s : Signs) {
    if (s.Char == c) return s.Pattern;
  }
  return {};
}

std::uint8_t WinKeyerEchoOf(std::uint8_t c) {
  return c >= 'a' && c <= 'z' ? static_cast<std::uint8_t>(c - 'a' + 'A') : c;
}

std::uint8_t WinKeyerCharOf(std::string_view pattern) {
  if (pattern.empty()) return 0;
  for (int i = 0; i < 26; ++i) {
    if (LetterPatterns[i] == pattern) return static_cast<std::uint8_t>('A' + i);
  }
  for (int i = 0; i < 10; ++i) {
    if (DigitPatterns[i] == pattern) return static_cast<std::uint8_t>('0' + i);
  }
  for (const Sign& s : Signs) {
    if (s.Pattern == pattern) return s.Char;
  }
  return 0;
}

std::string PatternKeys(std::string_view pattern, const WinKeyerAlphabet& a) {
  if (pattern.empty()) return {};
  if (auto it = a.ByPattern.find(pattern); it != a.ByPattern.end()) {
    return std::string(1, static_cast<char>(it->second));
  }
  const auto last = a.ByPattern.find(pattern.substr(pattern.size() - 1));
  if (a.LoneDit == 0 || a.LoneDah == 0 || last == a.ByPattern.end()) return {};
  std::string keys;
  for (std::size_t i = 0; i + 1 < pattern.size(); ++i) {
    keys.push_back(static_cast<char>(pattern[i] == '.' ? a.LoneDit : a.LoneDah));
  }
  keys.push_back(static_cast<char>(last->second));
  return keys;
}

std::string WinKeyerKeys(std::uint8_t c, const WinKeyerAlphabet& a) {
  if (c == ' ') return a.Space != 0 ? std::string(1, static_cast<char>(a.Space)) : std::string{};
  if (c == '|') return a.Pause != 0 ? std::string(1, static_cast<char>(a.Pause)) : std::string{};
  return PatternKeys(WinKeyerPattern(c), a);
}

std::string MergedKeys(std::uint8_t first, std::uint8_t second, const WinKeyerAlphabet& a) {
  std::string pattern(WinKeyerPattern(first));
  pattern.append(WinKeyerPattern(second));
  return PatternKeys(pattern, a);
}
