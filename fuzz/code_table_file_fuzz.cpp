// Any bytes as the code-table file: the parser never reads outside them,
// returns trimmed patterns, no more definitions than lines, and applying them
// to the table stays inside its entries.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "encoding/code_table.h"
#include "encoding/code_table_file.h"

namespace {

void Check(bool ok) {
  if (!ok) __builtin_trap();
}

bool IsBlank(char b) {
  return static_cast<unsigned char>(b) <= 32;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const std::vector<CodeDefinition> definitions = ParseCodeTableFile(bytes);
  // Lines end at CR, or at LF in a file without any CR; byte 26 ends the file.
  const std::string_view file = bytes.substr(0, bytes.find('\x1A'));
  const char end = file.find('\r') == std::string_view::npos ? '\n' : '\r';
  std::size_t lines = 1;
  for (char b : file) lines += b == end ? 1 : 0;
  Check(definitions.size() <= lines);
  for (const CodeDefinition& d : definitions) {
    Check(d.Pattern.size() <= size);
    Check(d.Pattern.empty() || (!IsBlank(d.Pattern.front()) && !IsBlank(d.Pattern.back())));
  }
  ResetCodeTable();
  ApplyCodeDefinitions(definitions);
  return 0;
}
