/*
 * Turns a script into timed status bytes for the paddle port. LoadPaddleScript reads the file and
 * passes its text to ParsePaddleScript, which cuts it into lines and gives those with content to
 * ParseLine. Errors travel as strings, empty meaning success, and each level puts its own context
 * in front: first the line number, then the file. The first error ends the parse.
 */
#include "app/paddle_script.h"

#include <charconv>

#include "app/render_input.h"
#include "keyer/paddle.h"

namespace {

struct StateName {
  std::string_view Name;
  std::uint8_t Contacts;  // PortIn(PaddlePort) & PaddleContactMask
};
constexpr StateName States[] = {{"none", PaddleOpen},
                                {"dit", PaddleDitClosed},
                                {"dah", PaddleDahClosed},
                                {"both", PaddleSqueeze}};

bool IsBlank(char c) {
  return c == ' ' || c == '\t';
}

// The blank-separated words of a line.
std::vector<std::string_view> Words(std::string_view line) {
  // The words are views into the line, so they hold only as long as the script's text does.
  std::vector<std::string_view> words;
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && IsBlank(line[i])) ++i;
    const std::size_t start = i;
    while (i < line.size() && !IsBlank(line[i])) ++i;
    if (i > start) words.push_back(line.substr(start, i - start));
  }
  return words;
}

// One line's change, or the error without the line number.
std::string ParseLine(std::string_view line, PaddleChange& change) {
  const std::vector<std::string_view> words = Words(line);
  if (words.size() != 2) return "\"time_ms state\" expected, not \"" + std::string(line) + "\"";
  const std::string_view time = words[0];
  const auto [end, ec] = std::from_chars(time.data(), time.data() + time.size(), change.TimeMs);
  // The end test refuses what from_chars leaves unread, such as the ".5" of "1.5"; the error code
  // covers a sign and a number beyond 64 bits.
  if (ec != std::errc() || end != time.data() + time.size()) {
    return "\"" + std::string(time) + "\" is not a time in whole milliseconds";
  }
  for (const StateName& s : States) {
    if (words[1] == s.Name) {
      // Only the two contact bits are replaced; the rest of the register keeps its all-open value.
      change.Status = static_cast<std::uint8_t>((StatusAllOpen & ~PaddleContactMask) | s.Contacts);
      return "";
    }
  }
  return "unknown state \"" + std::string(words[1]) + "\"; the states are none, dit, dah and both";
}

}  // namespace

PaddleScript ParsePaddleScript(std::string_view text) {
  PaddleScript script;
  std::size_t lineNumber = 0;
  std::size_t previousLine = 0;
  while (!text.empty()) {
    ++lineNumber;
    const std::size_t eol = text.find('\n');
    std::string_view line = text.substr(0, eol);
    // The line is taken off before any continue, so the loop always moves on. A last line without
    // a newline empties the text.
    text.remove_prefix(eol == std::string_view::npos ? text.size() : eol + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    const std::vector<std::string_view> words = Words(line);
    if (words.empty() || words[0].front() == '#') continue;

    PaddleChange change{};
    std::string error = ParseLine(line, change);
    if (error.empty() && !script.Changes.empty() && change.TimeMs < script.Changes.back().TimeMs) {
      error = "time " + std::to_string(change.TimeMs) + " is earlier than line " +
              std::to_string(previousLine) + "'s " + std::to_string(script.Changes.back().TimeMs);
    }
    if (!error.empty()) {
      // A script with an error holds no changes, not the good ones before it.
      script.Changes.clear();
      script.Error = "line " + std::to_string(lineNumber) + ": " + error;
      return script;
    }
    script.Changes.push_back(change);
    previousLine = lineNumber;
  }
  return script;
}

PaddleScript LoadPaddleScript(const std::string& path, std::size_t maxBytes) {
  PaddleScript script;
  const std::string named = "the paddle script \"" + path + "\"";
  std::string text;
  script.Error = ReadFileBounded(path, maxBytes, named, text);
  if (!script.Error.empty()) return script;
  // Replaces the whole result, Error included, so the file's name is added afterwards.
  script = ParsePaddleScript(text);
  if (!script.Error.empty()) script.Error = named + ", " + script.Error;
  return script;
}
