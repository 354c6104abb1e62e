// The character code table: for every byte value the 16 element codes that
// send it, the shape of one send-buffer slot. Owned by the engine, written and
// read only on the UI thread (it needs no lock).
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "encoding/element_codes.h"

using CodeEntry = std::array<ElementCode, 16>;  // positions 1..16 at indices 0..15

extern std::array<CodeEntry, 256> CodeTable;

// Fills every entry with sixteen ElemEndText, then installs the 64 built-in
// characters (International Morse Code, prosigns, command characters).
void ResetCodeTable();

// Stores the entry of character c from a dit/dah pattern: bytes of DitChars
// are dits, of DahChars dahs, any other byte keeps that element's old code.
void SetCharCode(std::uint8_t c, std::string_view pattern);

bool IsDitChar(std::uint8_t b);  // '.', '*', 0xA5 (half-width katakana middle dot)
bool IsDahChar(std::uint8_t b);  // '-', '_'
