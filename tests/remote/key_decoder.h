// Reads text back from the key line: a small Morse receiver over the key
// line's edges on the manual clock, with the sequencer's timing (a dah is
// three dits, a character gap three, a word space seven). Characters are
// named as Tavok's code table names them: letters, digits and '/', '?', '=',
// and the prosigns as 'a', 's', 'k' and '~'.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "encoding/code_table.h"
#include "support/engine_fixture.h"

inline std::string PatternOf(const CodeEntry& e) {
  std::string p;
  for (ElementCode c : e) {
    if (c == ElemEndChar) break;
    if (c == ElemDit) p.push_back('.');
    if (c == ElemDah) p.push_back('-');
  }
  return p;
}

// The character of the code table keying pattern; where two share one, the
// first in the order below.
inline char CharOfPattern(const std::string& pattern) {
  static const char* const Order = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789/?=ask~.,";
  for (const char* c = Order; *c; ++c) {
    if (PatternOf(CodeTable[static_cast<std::uint8_t>(*c)]) == pattern) return *c;
  }
  return '#';  // no such character
}

// edges: the key line's level changes, starting from key up; ditTicks: the
// dit at the speed sent.
inline std::string DecodeKeying(const std::vector<Edge>& edges, std::uint64_t ditTicks) {
  std::string text, pattern;
  for (std::size_t i = 0; i + 1 < edges.size(); i += 2) {
    const std::uint64_t mark = edges[i + 1].Tick - edges[i].Tick;
    pattern.push_back(mark < 2 * ditTicks ? '.' : '-');
    if (i + 2 >= edges.size()) break;
    const std::uint64_t space = edges[i + 2].Tick - edges[i + 1].Tick;
    if (space >= 2 * ditTicks) {
      text.push_back(CharOfPattern(pattern));
      pattern.clear();
      if (space >= 5 * ditTicks) text.push_back(' ');
    }
  }
  if (!pattern.empty()) text.push_back(CharOfPattern(pattern));
  return text;
}
