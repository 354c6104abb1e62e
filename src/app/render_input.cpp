/*
 * Reads a stream or a file whole, in 64 KiB chunks, and gives up once the limit is passed. The
 * buffer can outgrow the limit by at most one chunk. After an error it may still hold part of the
 * input, so callers must look at the returned string first.
 */
#include "app/render_input.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <istream>
#include <memory>

namespace {

constexpr std::size_t ChunkBytes = 1 << 16;

std::string TooLong(const std::string& named, std::size_t limit) {
  // 16777216 is shown as "16 MiB", 1000 as "1000 bytes".
  const std::string size = limit % (1 << 20) == 0 ? std::to_string(limit >> 20) + " MiB"
                                                  : std::to_string(limit) + " bytes";
  return named + " holds more than " + size + ", the most tavok-render reads: give a shorter one";
}

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

}  // namespace

std::string ReadBounded(std::istream& in, std::size_t limit, const std::string& named,
                        std::string& bytes) {
  bytes.clear();
  char chunk[ChunkBytes];
  // Reading on past the limit tells a full input from a longer one.
  while (bytes.size() <= limit) {
    in.read(chunk, sizeof chunk);
    // A short last read fails but still has a positive count, so its bytes are kept and the next
    // round ends the loop.
    if (in.gcount() <= 0) break;
    bytes.append(chunk, static_cast<std::size_t>(in.gcount()));
  }
  if (in.bad()) return "cannot read " + named;
  if (bytes.size() > limit) return TooLong(named, limit);
  return "";
}

std::string ReadFileBounded(const std::string& path, std::size_t limit, const std::string& named,
                            std::string& bytes, int endByte) {
  bytes.clear();
  std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
  if (!file) return "cannot open " + named + ": " + std::strerror(errno);
  char chunk[ChunkBytes];
  std::size_t n = 0;
  while (bytes.size() <= limit && (n = std::fread(chunk, 1, sizeof chunk, file.get())) > 0) {
    bytes.append(chunk, n);
    // Earlier chunks did not hold the byte, so searching the new one is enough. The cut comes
    // before the limit test: with a limit of 10, a 100-byte file with the end byte at offset 3
    // gives 3 bytes and no error.
    if (endByte >= 0 && std::memchr(chunk, endByte, n) != nullptr) {
      bytes.resize(bytes.find(static_cast<char>(endByte)));
      break;
    }
  }
  if (std::ferror(file.get())) return "cannot read " + named + ": " + std::strerror(errno);
  if (bytes.size() > limit) return TooLong(named, limit);
  return "";
}
