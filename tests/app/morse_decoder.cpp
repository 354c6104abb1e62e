/*
 * Turns a log of line changes into text in stages: ReadEdges parses the rows, KeyIntervals pairs
 * neighbouring key edges into intervals, and DecodeMorse classifies these by length. DecodeMorse
 * filters out the key line itself through KeyIntervals, so it can be given the edges of all lines
 * together.
 */
#include "morse_decoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <sstream>

std::vector<CsvEdge> ReadEdges(const std::string& path) {
  std::ifstream in(path);
  std::vector<CsvEdge> edges;
  std::string line;
  EXPECT_TRUE(std::getline(in, line)) << path;
  EXPECT_EQ(line, "time_ms,line,value");
  while (std::getline(in, line)) {
    std::istringstream row(line);
    std::string time, name, value;
    std::getline(row, time, ',');
    std::getline(row, name, ',');
    std::getline(row, value);
    EXPECT_FALSE(time.empty() || name.empty() || value.empty()) << "bad row: " << line;
    edges.push_back({std::stoull(time), name, std::stol(value)});
  }
  return edges;
}

std::vector<CsvEdge> LineEdges(const std::vector<CsvEdge>& edges, const std::string& line) {
  std::vector<CsvEdge> out;
  std::copy_if(edges.begin(), edges.end(), std::back_inserter(out),
               [&](const CsvEdge& e) { return e.Line == line; });
  return out;
}

std::vector<Interval> KeyIntervals(const std::vector<CsvEdge>& edges) {
  std::vector<Interval> out;
  const std::vector<CsvEdge> key = LineEdges(edges, "key");
  // Each interval needs the edge that ends it, so n edges give n - 1 intervals: down at 1 and up
  // at 722 give one of 721 ms. Writing i + 1 on the left avoids the unsigned wrap of size() - 1 on
  // an empty list.
  for (std::size_t i = 0; i + 1 < key.size(); ++i) {
    out.push_back({key[i].Value == 1, key[i].TimeMs, key[i + 1].TimeMs - key[i].TimeMs});
  }
  return out;
}

std::string DecodeMorse(const std::vector<CsvEdge>& edges) {
  static const std::map<std::string, char> table = {
      {".-", 'A'},    {"-...", 'B'},   {"-.-.", 'C'},    {"-..", 'D'},   {".", 'E'},
      {"..-.", 'F'},  {"--.", 'G'},    {"....", 'H'},    {"..", 'I'},    {".---", 'J'},
      {"-.-", 'K'},   {".-..", 'L'},   {"--", 'M'},      {"-.", 'N'},    {"---", 'O'},
      {".--.", 'P'},  {"--.-", 'Q'},   {".-.", 'R'},     {"...", 'S'},   {"-", 'T'},
      {"..-", 'U'},   {"...-", 'V'},   {".--", 'W'},     {"-..-", 'X'},  {"-.--", 'Y'},
      {"--..", 'Z'},  {"-----", '0'},  {".----", '1'},   {"..---", '2'}, {"...--", '3'},
      {"....-", '4'}, {".....", '5'},  {"-....", '6'},   {"--...", '7'}, {"---..", '8'},
      {"----.", '9'}, {"-..-.", '/'},  {"..--..", '?'},  {"-...-", '='}, {".-.-.", 'a'},
      {"-.--.", 'k'}, {"...-.-", 's'}, {"-...-.-", '~'},
  };
  const std::vector<Interval> intervals = KeyIntervals(edges);
  // With no key-up, gap stays at the maximum, but it is then never multiplied below.
  std::uint64_t dit = UINT64_MAX, gap = UINT64_MAX;
  for (const Interval& i : intervals) {
    if (i.Down) dit = std::min(dit, i.Ms);
    if (!i.Down) gap = std::min(gap, i.Ms);
  }
  std::string text, pattern;
  const auto endChar = [&] {
    // Without this, the final call would add "[]" when nothing was keyed.
    if (pattern.empty()) return;
    const auto it = table.find(pattern);
    text += it != table.end() ? std::string(1, it->second) : "[" + pattern + "]";
    pattern.clear();
  };
  // With a dit and gap of 60 ms, a 180 ms key-down is a dah (at least 120), a 180 ms key-up ends
  // the character and a 420 ms one (at least 300) also ends the word. The longer pause is tested
  // first because it meets the shorter limit too.
  for (const Interval& i : intervals) {
    if (i.Down) {
      pattern += i.Ms < 2 * dit ? '.' : '-';
    } else if (i.Ms >= 5 * gap) {
      endChar();
      text += ' ';
    } else if (i.Ms >= 2 * gap) {
      endChar();
    }
  }
  endChar();  // the last key-up has no end edge
  return text;
}
