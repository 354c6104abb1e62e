/*
 * Fills and edits the global table that turns a byte into element codes. ResetCodeTable must run
 * before the table is used: it clears every entry, then lets InstallMorse expand dot and dash
 * patterns and Install write the entries that need other codes. SetCharCode later changes single
 * entries in place. None of these three writers clears the positions it does not use, so behind a
 * closing code stands whatever was there before.
 */
#include "encoding/code_table.h"

#include <initializer_list>

std::array<CodeEntry, 256> CodeTable;

namespace {

// Writes codes from position 1 onward; the rest of the entry stays 255.
void Install(std::uint8_t c, std::initializer_list<ElementCode> codes) {
  CodeEntry& e = CodeTable[c];
  int i = 0;
  for (ElementCode code : codes) e[i++] = code;
}

// The normal form of a Morse character: e1 0 e2 0 ... en 2 9.
void InstallMorse(std::uint8_t c, std::string_view pattern) {
  CodeEntry& e = CodeTable[c];
  int i = 0;
  for (char element : pattern) {
    e[i++] = element == '.' ? ElemDit : ElemDah;
    e[i++] = ElemGap;
  }
  e[i - 1] = ElemCharGap;
  e[i] = ElemEndChar;
}

struct MorseChar {
  char C;
  const char* Pattern;
};

// Recommendation ITU-R M.1677-1, except 'E', 'I', 'M' and 'N' (below).
constexpr MorseChar Letters[] = {
    {'A', ".-"},
    {'B', "-..."},
    {'C', "-.-."},
    {'D', "-.."},
    {'F', "..-."},
    {'G', "--."},
    {'H', "...."},
    {'J', ".---"},
    {'K', "-.-"},
    {'L', ".-.."},
    {'O', "---"},
    {'P', ".--."},
    {'Q', "--.-"},
    {'R', ".-."},
    {'S', "..."},
    {'T', "-"},
    {'U', "..-"},
    {'V', "...-"},
    {'W', ".--"},
    {'X', "-..-"},
    {'Y', "-.--"},
    {'Z', "--.."},
    {'0', "-----"},
    {'1', ".----"},
    {'2', "..---"},
    {'3', "...--"},
    {'4', "....-"},
    {'5', "....."},
    {'6', "-...."},
    {'7', "--..."},
    {'8', "---.."},
    {'9', "----."},
    // '-' is sent as '=' (-...-), not as the six-element hyphen.
    {'-', "-...-"},
    {'/', "-..-."},
    {'=', "-...-"},
    {'?', "..--.."},
    {'a', ".-.-."},    // AR
    {'b', "-...-.-"},  // BK
    {'k', "-.--."},    // KN
    {'s', "...-.-"},   // SK (VA)
    {'~', "-...-.-"},  // BK
};

}  // namespace

void ResetCodeTable() {
  // Clears all sixteen positions, so a second call also undoes what SetCharCode changed.
  for (CodeEntry& e : CodeTable) e.fill(ElemEndText);
  for (const MorseChar& m : Letters) InstallMorse(static_cast<std::uint8_t>(m.C), m.Pattern);

  Install('E', {ElemDit, ElemWordGap, ElemEndChar});
  Install('I', {ElemDit, ElemGap, ElemDit, ElemGap, ElemWordGap, ElemEndChar});
  Install('M', {ElemDah, ElemGap, ElemDah, ElemGap, ElemCharGap, ElemEndChar});
  Install('N', {ElemDah, ElemGap, ElemDit, ElemGap, ElemCharGap, ElemEndChar});
  Install(' ', {ElemGap, ElemCharGap, ElemEndChar});
  Install('_', {ElemGap, ElemEndChar});
  Install('p', {ElemDit, ElemGap, ElemEndChar});
  Install('q', {ElemDah, ElemGap, ElemEndChar});
  Install('(', {ElemPttOn, ElemPttDelay, ElemEndChar});
  Install(')', {ElemPttOff, ElemEndChar});
  Install('@', {ElemLoopWait, ElemCqRepeat});
  Install('<', {176, 177, 178, ElemLoopWait, ElemRepeat});
  Install('|', {209, ElemRepeat});
  Install('#', {ElemHalt});
  Install('^', {ElemStop, ElemEndChar});
  Install(']', {ElemAuxOn, ElemAuxOff, ElemEndChar});
  Install('*', {ElemEndChar});
  Install(':', {ElemEndChar});
  Install('u', {ElemFaster, ElemEndChar});
  Install(128, {ElemFaster, ElemEndChar});
  Install(129, {ElemSlower, ElemEndChar});
  // These two entries hold one code in all sixteen positions, with no closing code.
  CodeTable['%'].fill(238);
  CodeTable['{'].fill(20);
}

bool IsDitChar(std::uint8_t b) {
  return b == '.' || b == '*' || b == 0xA5;
}
bool IsDahChar(std::uint8_t b) {
  return b == '-' || b == '_';
}

// A byte that is neither dit nor dah keeps its element, but the gap behind it is still rewritten.
// For ".-" positions 1 to 4 become dit, gap, dah, gap; then position 4 turns into ElemCharGap and
// position 5 into ElemEndChar.
void SetCharCode(std::uint8_t c, std::string_view pattern) {
  CodeEntry& e = CodeTable[c];
  const std::size_t n = pattern.size();
  // Entry position k is e[k - 1].
  for (std::size_t i = 1; i <= n; ++i) {
    // A ninth element would land at e[16], past the entry. Leaving here also keeps ElemGap in the
    // last position.
    if (i > 8) return;  // nothing more, not even the closing codes
    const auto b = static_cast<std::uint8_t>(pattern[i - 1]);
    if (IsDitChar(b)) e[2 * i - 2] = ElemDit;
    if (IsDahChar(b)) e[2 * i - 2] = ElemDah;
    e[2 * i - 1] = ElemGap;
  }
  if (n == 0) {
    e[0] = ElemEndChar;  // a silent character
    return;
  }
  e[2 * n - 1] = ElemCharGap;
  if (n < 8) e[2 * n] = ElemEndChar;  // with 8 elements position 17 does not exist
}
