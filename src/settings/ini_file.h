// The settings file: an INI file read and written with the semantics of the
// Windows private-profile functions the keyer was first written against.
//
// - Section and key names compare without regard to (ASCII) case; the first
//   section of a name, and the first key of a name in it, are the ones used.
// - On reading, blanks around a value go, a value in a pair of double or single
//   quotes loses them, and at most 255 bytes come back.
// - Writing a key replaces its line in place (keeping the key's spelling and
//   the line's ending), or adds a line after the last entry of its section; a
//   missing section is added at the end of the file; a missing file is
//   created. Every other byte of the file stays as it was.
// - The bytes are CP932 (Shift-JIS) and stay bytes; nothing is converted.
//
// IniDocument is the file's bytes parsed into lines, a plain value with no I/O.
// IniFile keeps a parsed copy of one file on disk, re-reads it only when the
// file's inode, size or times changed under it (one stat per operation), and
// replaces it atomically on every write through a StagedFile (a temporary
// file in the same folder, fsync, rename), so a crash or a full disk never
// leaves half a file. Reads never fail: an unreadable file reads as
// empty, and is then never replaced.
//
// Threads: an IniFile belongs to one thread (the UI thread); the free
// functions may be called from any thread.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/staged_file.h"

struct stat;

// Longest value, in bytes, that is read or written.
inline constexpr std::size_t IniMaxValueBytes = 255;

// The value cut to IniMaxValueBytes, one byte shorter where the cut would
// split a double-byte CP932 character.
std::string_view CutIniValue(std::string_view value);

// The value forms. Parsers take a value as read (trimmed and unquoted) and
// return nothing for a value unacceptable for its kind.
//
// Integer: optional blanks, then an optional sign and decimal digits, or '$'
// and hexadecimal digits; it must fit in 32 bits signed, and nothing may
// follow the digits.
std::optional<std::int32_t> ParseIniInteger(std::string_view value);
std::string FormatIniInteger(std::int32_t value);
// Boolean: TRUE, YES, ON, 1 and FALSE, NO, OFF, 0 in any case; written as
// "True" or "False".
std::optional<bool> ParseIniBool(std::string_view value);
const char* FormatIniBool(bool value);
// Float: optional blanks and sign, digits with decimalSeparator, an optional
// exponent (E or e, optional sign, digits). A value a double cannot hold is
// not acceptable.
std::optional<double> ParseIniFloat(std::string_view value, char decimalSeparator);
// General form: at most 15 significant digits, no trailing zeros; fixed
// notation from 0.0001 up to 15 integer digits, else mantissa, "E" and an
// exponent with a sign only when negative (1E-5, 1.5E20).
std::string FormatIniFloat(double value, char decimalSeparator);

// The decimal separator of the user's number format (LC_ALL, LC_NUMERIC,
// LANG), found without touching the process's global locale. '.' when the
// locale is unknown or its separator is not one byte.
char UserDecimalSeparator();

class IniDocument {
 public:
  // Splits at LF, CR LF or a lone CR. Never fails: any bytes are a document.
  static IniDocument Parse(std::string_view bytes);

  // The file's bytes: exactly the parsed bytes until Set changes a line.
  std::string Bytes() const;

  // The value of key in section, trimmed and unquoted but not cut; nothing
  // when the section or key is missing or the key's line has no '='.
  std::optional<std::string_view> Value(std::string_view section, std::string_view key) const;

  // Writes key=value (value taken as it is) into section. Returns whether the
  // bytes changed.
  bool Set(std::string_view section, std::string_view key, std::string_view value);

 private:
  enum class Kind { Blank, Section, Entry };
  struct Line {
    std::string Text;    // without its line ending
    std::string Ending;  // "\r\n", "\n", "\r", or "" for a last line without one
    Kind LineKind = Kind::Blank;
    std::string_view Name() const;  // section name or key
  };
  static Line MakeLine(std::string text, std::string ending);
  // Index of the first header of section, or lines_.size().
  std::size_t FindSection(std::string_view section) const;
  // Index of key's line within the section starting at header, or lines_.size().
  std::size_t FindKey(std::size_t header, std::string_view key) const;
  void EndLastLine();

  std::vector<Line> lines_;
  std::string newline_ = "\r\n";  // for added lines: the file's first line ending
};

// Result of a write: empty Error when the file was written (or nothing needed
// writing); else a message naming the file and the reason.
struct IniResult {
  std::string Error;
  bool Ok() const { return Error.empty(); }
};

// The system calls IniFile makes to read and to replace its file. Tests derive
// from it and override one call to make it fail.
class IniFileOps : public StagedFileOps {
 public:
  virtual int Access(const std::string& path, int mode);
  // O_RDONLY | O_NONBLOCK: a FIFO at the path must not stall the UI thread.
  virtual int OpenRead(const std::string& path);
  virtual ssize_t Read(int fd, void* data, std::size_t size);
};

class IniFile {
 public:
  // Nothing is read before the first operation.
  explicit IniFile(std::string path, IniFileOps* ops = nullptr);
  IniFile(const IniFile&) = delete;
  IniFile& operator=(const IniFile&) = delete;

  const std::string& Path() const { return path_; }

  // Reads with default write-back: a missing or empty value, or one not
  // acceptable for its kind, is replaced in the file by the default (in its
  // written form) and the default is the result; an acceptable value is
  // returned and its line left alone. Outside an update, a failed write-back
  // is not reported: group reads in BeginUpdate/EndUpdate to learn of it.
  std::string ReadString(std::string_view section, std::string_view key, std::string_view def);
  std::int32_t ReadInteger(std::string_view section, std::string_view key, std::int32_t def);
  bool ReadBool(std::string_view section, std::string_view key, bool def);
  double ReadFloat(std::string_view section, std::string_view key, double def,
                   char decimalSeparator);

  // The value as read (trimmed, unquoted, cut), or nothing when the key is
  // missing; writes nothing.
  std::optional<std::string> Peek(std::string_view section, std::string_view key);

  // Strings are cut to 255 bytes and at their first line break (a value is
  // one line). Inside an update they only change the copy in memory.
  IniResult WriteString(std::string_view section, std::string_view key, std::string_view value);
  IniResult WriteInteger(std::string_view section, std::string_view key, std::int32_t value);
  IniResult WriteBool(std::string_view section, std::string_view key, bool value);
  IniResult WriteFloat(std::string_view section, std::string_view key, double value,
                       char decimalSeparator);

  // Holds every write (and write-back) in memory until the matching
  // EndUpdate, which replaces the file once if anything changed. Updates
  // nest; only the outermost EndUpdate writes. After a failed write the copy
  // in memory is dropped, so later reads see the file as it is on disk.
  void BeginUpdate();
  IniResult EndUpdate();

  // The values that reads found present but not acceptable for their kind
  // and replaced by their default, since the last call, each once: a line
  // naming the key, the value, its section, the file, the reason and the
  // default.
  std::vector<std::string> TakeReplacedValues();

 private:
  struct Stamp {
    bool Exists = false;
    dev_t Device = 0;
    ino_t Inode = 0;
    off_t Size = 0;
    std::int64_t ModifiedNs = 0;
    std::int64_t ChangedNs = 0;
    bool operator==(const Stamp&) const = default;
  };
  static Stamp StampOf(const struct stat& st);
  void Refresh();
  void Load();
  IniResult Store(std::string_view section, std::string_view key, std::string_view value);
  IniResult Commit();
  std::string Fail(const std::string& what, int error) const;
  void NoteReplaced(std::string_view section, std::string_view key, std::string_view value,
                    std::string_view reason, std::string_view def);

  std::string path_;
  IniFileOps defaultOps_;
  IniFileOps* ops_;
  IniDocument document_;
  bool loaded_ = false;
  Stamp stamp_;            // of the file document_ was read from
  std::string readError_;  // the file exists but cannot be read; it is never replaced
  int updateDepth_ = 0;
  bool dirty_ = false;
  std::vector<std::string> replaced_;
};
