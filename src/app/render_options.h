// The render tool's command line. Plain C++, no Qt and no global getopt
// state, so tests parse as many command lines as they like.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct RenderOptions {
  std::optional<std::string> Text;  // absent: read standard input, or no text with --paddle
  std::string OutputPath;           // -o: side tone as audio; empty for none
  std::string EdgesPath;   // --edges: line changes as CSV, "-" standard output; empty for none
  int SampleRate = 48000;  // --rate: of the audio file, in Hz
  bool Exact = false;      // --exact: letters keep their case
  std::uint16_t Wpm = 25;
  std::uint16_t WeightPercent = 50;
  std::int32_t PitchHz = 800;
  bool SideTone = true;
  bool Ptt = false;
  std::uint16_t PttDelayMs = 0;
  std::uint16_t PttHoldMs = 0;
  bool Cq = false;
  std::uint16_t LoopMax = 15;
  double LoopIntervalS = 2.0;
  std::optional<std::string> CallSign;    // --call: the text is a stored message
  std::string CodesPath;                  // --codes: a code-table file over the built-in table
  std::optional<std::string> PaddlePath;  // --paddle: a script of paddle contacts
  double MaxSeconds = 600.0;
};

struct ParsedRenderArgs {
  RenderOptions Options;
  bool Help = false;
  bool Version = false;
  std::string Error;  // one line; empty when the command line is good
};

// args excludes the program name.
ParsedRenderArgs ParseRenderArgs(const std::vector<std::string>& args);

extern const char* const RenderUsage;

// The most tavok-render reads from standard input, a paddle script or a
// code-table file: far more than any practice text, and a bound on memory.
inline constexpr std::size_t MaxInputBytes = 16u << 20;  // 16 MiB
