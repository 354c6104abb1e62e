// The code-table file "TAVOK.COD": a title line, then one definition per line
// (the character, a separator byte, the dit/dah pattern). UI thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

inline constexpr const char* CodeTableFileName = "TAVOK.COD";

struct CodeDefinition {
  std::uint8_t Char;
  std::string Pattern;  // blanks (bytes 0..32) already trimmed from both ends
};

// Parses the file's bytes. Lines end with CR LF or a lone CR (an LF anywhere
// else is an ordinary byte); in a file without any CR they end with LF. Byte
// 26 ends the file, and only the bytes before it count; the first line is
// ignored, and so is every line of fewer than 3 bytes.
std::vector<CodeDefinition> ParseCodeTableFile(std::string_view bytes);

// SetCharCode for each definition, in order.
void ApplyCodeDefinitions(const std::vector<CodeDefinition>& definitions);

struct CodeTableLoad {
  bool Found = false;  // false: no such file, which is no error
  std::string Error;   // empty on success; else names the file and the reason
  int Applied = 0;     // definitions applied (also those before a failure)
};

// Reads the file at path and applies its definitions over the current table.
// A read that fails part way applies the complete lines read before it.
CodeTableLoad LoadCodeTableFile(const std::string& path);
