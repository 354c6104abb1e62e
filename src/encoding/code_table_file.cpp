/*
 * Reads a code-table file and lays its definitions over the current table. LoadCodeTableFile
 * gathers the bytes, SplitLines cuts them into lines, Definitions makes a character and pattern of
 * each usable line, and ApplyCodeDefinitions passes them in order to SetCharCode. The table is not
 * reset first, so characters the file leaves out keep their codes, and of two lines for one
 * character the later is applied last.
 */
#include "encoding/code_table_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "encoding/code_table.h"

namespace {

constexpr char CtrlZ = 26;

bool IsBlank(char b) {
  // Without the cast, bytes from 128 up would be negative where char is signed and count as blank;
  // Trim would then eat a 0xA5 dit at the end of a pattern.
  return static_cast<unsigned char>(b) <= 32;
}

std::string_view Trim(std::string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

// Splits at CR or CR LF; a file without any CR (as Linux editors write it)
// splits at LF instead. With lastLineComplete=false the last line has no
// line end yet and is left out (a read that failed inside it).
std::vector<std::string_view> SplitLines(std::string_view bytes, bool lastLineComplete) {
  const std::size_t eof = bytes.find(CtrlZ);
  if (eof != std::string_view::npos) {
    bytes = bytes.substr(0, eof);
    // Everything before Ctrl-Z has been read, so its last line is whole even if a read failed
    // later.
    lastLineComplete = true;
  }
  // One CR anywhere decides for the whole text; an LF that does not follow a CR then stays inside
  // its line.
  const char end = bytes.find('\r') == std::string_view::npos ? '\n' : '\r';
  std::vector<std::string_view> lines;
  std::size_t i = 0;
  while (i < bytes.size()) {
    const std::size_t start = i;
    while (i < bytes.size() && bytes[i] != end) ++i;
    const std::string_view line = bytes.substr(start, i - start);
    if (i < bytes.size()) {
      ++i;
      if (end == '\r' && i < bytes.size() && bytes[i] == '\n') ++i;
    } else if (!lastLineComplete) {
      break;
    }
    lines.push_back(line);
  }
  return lines;
}

std::vector<CodeDefinition> Definitions(const std::vector<std::string_view>& lines) {
  std::vector<CodeDefinition> defs;
  for (std::size_t n = 1; n < lines.size(); ++n) {  // line 1 is a free title
    const std::string_view line = lines[n];
    if (line.size() < 3) continue;
    // Byte 1 is skipped whatever it is: "A .-" gives 'A' and ".-". With only blanks from byte 2
    // on, the pattern is empty and SetCharCode makes the character silent.
    defs.push_back({static_cast<std::uint8_t>(line[0]), std::string(Trim(line.substr(2)))});
  }
  return defs;
}

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

}  // namespace

std::vector<CodeDefinition> ParseCodeTableFile(std::string_view bytes) {
  return Definitions(SplitLines(bytes, true));
}

void ApplyCodeDefinitions(const std::vector<CodeDefinition>& definitions) {
  for (const CodeDefinition& d : definitions) SetCharCode(d.Char, d.Pattern);
}

CodeTableLoad LoadCodeTableFile(const std::string& path) {
  CodeTableLoad result;
  errno = 0;
  std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
  if (!file) {
    // A missing file is no error: the result goes back untouched. Any other failure to open counts
    // as found and is reported.
    if (errno == ENOENT) return result;
    result.Found = true;
    result.Error = "Cannot open the code-table file \"" + path + "\": " + std::strerror(errno);
    return result;
  }
  result.Found = true;
  std::string bytes;
  char chunk[65536];
  bool failed = false;
  int readErrno = 0;
  for (;;) {
    const std::size_t got = std::fread(chunk, 1, sizeof chunk, file.get());
    bytes.append(chunk, got);
    if (got < sizeof chunk) {
      if (std::ferror(file.get())) {
        failed = true;
        // Kept at once, because later calls may change errno before the message is built.
        readErrno = errno;
      }
      break;
    }
    if (bytes.find(CtrlZ) != std::string::npos) break;  // the rest is never read
  }
  // Runs after a failed read too: the complete lines before the failure are applied and counted,
  // and Error is set as well.
  const std::vector<CodeDefinition> defs = Definitions(SplitLines(bytes, !failed));
  ApplyCodeDefinitions(defs);
  result.Applied = static_cast<int>(defs.size());
  if (failed) {
    result.Error = "Cannot read the code-table file \"" + path +
                   "\": " + std::strerror(readErrno != 0 ? readErrno : EIO);
  }
  return result;
}
