// WinKeyer text onto Tavok's code table. A WinKeyer client sends letters in
// either case, digits, punctuation and the WinKeyer's own prosign characters
// ('<' AR, '>' SK, '(' and ']' KN, '=' BT, '[' AS, ...), a space for a word
// space and '|' for a short pause; its Merge command keys two letters as one
// prosign. Each becomes the Tavok bytes that key the same Morse:
//
//   - the one byte of the code table that keys exactly that pattern as a
//     character (a letter, a digit, Tavok's 'a' for AR, 's' for SK, ...);
//   - else the pattern spelled element by element with the table's lone dit and
//     dah ('p', 'q': an element without a character gap) and a closing 'E' or
//     'T', which is how Tavok keys a prosign it has no character for;
//   - a space as the table's word space, '|' as its one-element pause ('_').
//
// Nothing else is ever produced, so a client's text can never reach Tavok's
// command characters (PTT, the CQ loop, halt, stop, repeat): a byte that has no
// Morse pattern keys nothing. Plain functions of the text and an alphabet read
// from the code table; any thread.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "encoding/code_table.h"

struct WinKeyerAlphabet {
  // The byte keying each pattern ('.' and '-') as one character.
  std::map<std::string, std::uint8_t, std::less<>> ByPattern;
  std::uint8_t Space = 0;    // keys a word space; 0 when there is none
  std::uint8_t Pause = 0;    // keys one element gap
  std::uint8_t LoneDit = 0;  // a dit and an element gap, no character gap
  std::uint8_t LoneDah = 0;  // a dah and an element gap, no character gap
};

// Reads the table; call it on the thread that owns the table (the UI thread).
WinKeyerAlphabet WinKeyerAlphabetOf(const std::array<CodeEntry, 256>& table);

// The Morse pattern a WinKeyer byte stands for (letters in either case); empty
// for a byte that keys no character, the space and '|' included.
std::string_view WinKeyerPattern(std::uint8_t c);
// The character a client sees for a byte keyed from its text: letters in upper
// case, every other byte as it came.
std::uint8_t WinKeyerEchoOf(std::uint8_t c);
// The WinKeyer character of a keyed pattern, for the paddle echo; 0 when the
// pattern is no character.
std::uint8_t WinKeyerCharOf(std::string_view pattern);

// The Tavok bytes that key a pattern: its own byte, or spelled; empty when the
// table has neither.
std::string PatternKeys(std::string_view pattern, const WinKeyerAlphabet& alphabet);
// The Tavok bytes for one byte of WinKeyer text; empty when it keys nothing.
std::string WinKeyerKeys(std::uint8_t c, const WinKeyerAlphabet& alphabet);
// The Tavok bytes for Merge: both letters' elements as one character.
std::string MergedKeys(std::uint8_t first, std::uint8_t second, const WinKeyerAlphabet& alphabet);
