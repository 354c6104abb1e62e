// The render tool's paddle script: the paddle's contacts over keyer time, one
// change a line, "time_ms state" with state none, dit, dah or both. Times
// are whole milliseconds and never go back; a state holds from its time
// until the next line's. Blank lines and lines starting with '#' are
// skipped; a line may end in CR LF.
//
// Threads: any; plain functions.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "devices/port_backend.h"  // StatusAllOpen: every paddle contact open

struct PaddleChange {
  std::uint64_t TimeMs;
  std::uint8_t Status;  // the status register's byte: bits 5 (dit) and 4 (dah) low when closed
  bool operator==(const PaddleChange&) const = default;
};

struct PaddleScript {
  std::vector<PaddleChange> Changes;
  std::string Error;  // one line; empty when the script is good
};

// Parses a script's bytes; an error names the line ("line 3: ...").
PaddleScript ParsePaddleScript(std::string_view text);
// Reads and parses the file at path, refusing one of more than maxBytes; an
// error names the file.
PaddleScript LoadPaddleScript(const std::string& path, std::size_t maxBytes);
