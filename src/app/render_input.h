// Reading the render tool's inputs whole, with a bound: standard input, the
// paddle script and the code-table file each hold at most a stated number
// of bytes, so a runaway input (/dev/zero, a wrong file) is refused with a
// message instead of exhausting memory.
//
// Threads: any; plain functions.
#pragma once

#include <cstddef>
#include <iosfwd>
#include <string>

// Reads all of in into bytes. named says what in is ("standard input");
// returns "" or an error naming it.
std::string ReadBounded(std::istream& in, std::size_t limit, const std::string& named,
                        std::string& bytes);

// Reads the file at path into bytes. named says what it is ("the paddle
// script \"x\""). With endByte in 0..255 the reading stops at the first
// chunk that holds it, and only the bytes before it count against the
// limit. Returns "" or an error naming it.
std::string ReadFileBounded(const std::string& path, std::size_t limit, const std::string& named,
                            std::string& bytes, int endByte = -1);
