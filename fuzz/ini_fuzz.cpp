// Any bytes as a settings file. What must hold for every input:
// - parsing and writing back gives the same bytes;
// - a value written is read back, also after parsing the result again, and no
//   other key's value changes;
// - the value forms accept only what they can write again.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "settings/ini_file.h"

namespace {

void Check(bool ok) {
  if (!ok) __builtin_trap();
}

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// Names a program would pass: one line, no surrounding blanks, a section
// without ']' and a key without '=' that does not look like a header.
bool UsableSection(std::string_view s) {
  return !s.empty() && Trim(s) == s && s.find_first_of("]\r\n") == std::string_view::npos;
}
bool UsableKey(std::string_view k) {
  return !k.empty() && Trim(k) == k && k.front() != '[' &&
         k.find_first_of("=\r\n") == std::string_view::npos;
}

// Sections and keys named in the input, plus a few fixed ones.
std::vector<std::pair<std::string, std::string>> NamesIn(std::string_view bytes) {
  std::vector<std::string> sections = {"Settings", "Messages"};
  std::vector<std::string> keys = {"Speed", "A1"};
  std::size_t start = 0;
  for (int line = 0; line < 16 && start < bytes.size(); ++line) {
    std::size_t end = bytes.find_first_of("\r\n", start);
    if (end == std::string_view::npos) end = bytes.size();
    const std::string_view text = Trim(bytes.substr(start, end - start));
    if (!text.empty() && text.front() == '[' && text.find(']') != std::string_view::npos) {
      const std::string_view name = Trim(text.substr(1, text.find(']') - 1));
      if (UsableSection(name)) sections.emplace_back(name);
    } else {
      const std::string_view key = Trim(text.substr(0, text.find('=')));
      if (UsableKey(key)) keys.emplace_back(key);
    }
    start = end + 1;
  }
  std::vector<std::pair<std::string, std::string>> names;
  for (const std::string& s : sections) {
    for (const std::string& k : keys) names.emplace_back(s, k);
  }
  return names;
}

void CheckValueForms(std::string_view value) {
  const std::string_view cut = CutIniValue(value);
  Check(cut.size() <= IniMaxValueBytes && value.substr(0, cut.size()) == cut);
  if (const std::optional<std::int32_t> n = ParseIniInteger(cut)) {
    Check(ParseIniInteger(FormatIniInteger(*n)) == n);
  }
  ParseIniBool(cut);
  for (char separator : {'.', ','}) {
    if (const std::optional<double> x = ParseIniFloat(cut, separator)) {
      const std::string written = FormatIniFloat(*x, separator);
      const std::optional<double> back = ParseIniFloat(written, separator);
      Check(back.has_value() && FormatIniFloat(*back, separator) == written);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  IniDocument document = IniDocument::Parse(bytes);
  Check(document.Bytes() == bytes);

  const std::vector<std::pair<std::string, std::string>> names = NamesIn(bytes);
  std::vector<std::optional<std::string>> before;
  for (const auto& [section, key] : names) {
    const std::optional<std::string_view> value = document.Value(section, key);
    if (value) CheckValueForms(*value);
    before.push_back(value ? std::optional<std::string>(*value) : std::nullopt);
  }

  const auto& [section, key] = names[size % names.size()];
  const std::string written = "fuzz " + std::to_string(size);
  document.Set(section, key, written);
  const IniDocument reparsed = IniDocument::Parse(document.Bytes());
  Check(document.Value(section, key) == std::optional<std::string_view>(written));
  Check(reparsed.Value(section, key) == std::optional<std::string_view>(written));
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (SameName(names[i].first, section) && SameName(names[i].second, key)) continue;
    const std::optional<std::string_view> now = reparsed.Value(names[i].first, names[i].second);
    Check((now ? std::optional<std::string>(*now) : std::nullopt) == before[i]);
  }
  return 0;
}
