// A small Morse receiver for the render tool's tests: it reads the --edges
// CSV and turns the key line back into text. It knows nothing of the
// engine's timing: the shortest key-down is a dit and the shortest key-up an
// element gap, and everything else is judged against those two, as an
// operator's ear would.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct CsvEdge {
  std::uint64_t TimeMs;
  std::string Line;
  long Value;
  bool operator==(const CsvEdge&) const = default;
};

// Parses an --edges file; fails the calling test on a malformed file.
std::vector<CsvEdge> ReadEdges(const std::string& path);

// The edges of one line.
std::vector<CsvEdge> LineEdges(const std::vector<CsvEdge>& edges, const std::string& line);

// A key-down (Down) or key-up interval, in ms.
struct Interval {
  bool Down;
  std::uint64_t StartMs, Ms;
};
std::vector<Interval> KeyIntervals(const std::vector<CsvEdge>& edges);

// The text keyed: letters, digits, "/?=", the prosigns as the keyer's
// characters ('a' AR, 'k' KN, 's' SK, '~' BK), one space per word gap or
// longer pause, an unknown pattern as "[.-..]".
std::string DecodeMorse(const std::vector<CsvEdge>& edges);
