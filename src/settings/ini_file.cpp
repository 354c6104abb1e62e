#include "settings/ini_file.h"

#include <fcntl.h>
#include <langinfo.h>
#include <locale.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <utility>

#include "platform/text_codec.h"

namespace {

bool IsBlank(char c) {
  return c == ' ' || c == '\t';
}
bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

std::string_view TrimBlanks(std::string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

char LowerAscii(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool EqualsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
  }
  return true;
}

// Joins the parts by appending, which also steers clear of GCC 12's false
// -Wrestrict on "literal" + std::string.
std::string Concat(std::initializer_list<std::string_view> parts) {
  std::string text;
  for (std::string_view part : parts) text.append(part);
  return text;
}

// Value written for a string: its first line, cut to the longest value.
std::string_view OneLine(std::string_view value) {
  return CutIniValue(value.substr(0, value.find_first_of("\r\n")));
}

std::int64_t Nanoseconds(const timespec& t) {
  return static_cast<std::int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

}  // namespace

std::string_view CutIniValue(std::string_view value) {
  if (value.size() <= IniMaxValueBytes) return value;
  std::size_t end = 0;
  while (end < value.size()) {
    const std::size_t width = IsCp932LeadByte(static_cast<unsigned char>(value[end])) ? 2 : 1;
    if (end + width > IniMaxValueBytes) break;
    end += width;
  }
  return value.substr(0, end);
}

std::optional<std::int32_t> ParseIniInteger(std::string_view value) {
  std::size_t i = 0;
  while (i < value.size() && IsBlank(value[i])) ++i;
  if (i < value.size() && value[i] == '$') {
    if (++i == value.size()) return std::nullopt;
    std::int64_t n = 0;
    for (; i < value.size(); ++i) {
      const char c = LowerAscii(value[i]);
      int digit;
      if (IsDigit(c)) {
        digit = c - '0';
      } else if (c >= 'a' && c <= 'f') {
        digit = c - 'a' + 10;
      } else {
        return std::nullopt;
      }
      n = n * 16 + digit;
      if (n > INT32_MAX) return std::nullopt;
    }
    return static_cast<std::int32_t>(n);
  }
  bool negative = false;
  if (i < value.size() && (value[i] == '+' || value[i] == '-')) negative = value[i++] == '-';
  if (i == value.size()) return std::nullopt;
  std::int64_t n = 0;
  for (; i < value.size(); ++i) {
    if (!IsDigit(value[i])) return std::nullopt;
    n = n * 10 + (value[i] - '0');
    if (n > static_cast<std::int64_t>(INT32_MAX) + 1) return std::nullopt;
  }
  if (negative) n = -n;
  if (n > INT32_MAX) return std::nullopt;
  return static_cast<std::int32_t>(n);
}

std::string FormatIniInteger(std::int32_t value) {
  char text[16];
  const auto result = std::to_chars(text, text + sizeof text, value);
  return std::string(text, result.ptr);
}

std::optional<bool> ParseIniBool(std::string_view value) {
  for (const char* word : {"TRUE", "YES", "ON", "1"}) {
    if (EqualsNoCase(value, word)) return true;
  }
  for (const char* word : {"FALSE", "NO", "OFF", "0"}) {
    if (EqualsNoCase(value, word)) return false;
  }
  return std::nullopt;
}

const char* FormatIniBool(bool value) {
  return value ? "True" : "False";
}

std::optional<double> ParseIniFloat(std::string_view value, char decimalSeparator) {
  // Rewritten into the C form that from_chars takes, which no locale touches.
  std::string plain;
  std::size_t i = 0;
  const auto digits = [&] {
    std::size_t count = 0;
    for (; i < value.size() && IsDigit(value[i]); ++i, ++count) plain += value[i];
    return count;
  };
  while (i < value.size() && IsBlank(value[i])) ++i;
  if (i < value.size() && (value[i] == '+' || value[i] == '-')) {
    if (value[i] == '-') plain += '-';
    ++i;
  }
  std::size_t mantissaDigits = digits();
  if (i < value.size() && value[i] == decimalSeparator) {
    plain += '.';
    ++i;
    mantissaDigits += digits();
  }
  if (mantissaDigits == 0) return std::nullopt;
  if (i < value.size() && (value[i] == 'E' || value[i] == 'e')) {
    plain += 'e';
    ++i;
    if (i < value.size() && (value[i] == '+' || value[i] == '-')) plain += value[i++];
    if (digits() == 0) return std::nullopt;
  }
  if (i != value.size()) return std::nullopt;
  double result = 0;
  const char* end = plain.data() + plain.size();
  const auto [ptr, ec] = std::from_chars(plain.data(), end, result);
  if (ec != std::errc() || ptr != end || !std::isfinite(result)) return std::nullopt;
  return result;
}

std::string FormatIniFloat(double value, char decimalSeparator) {
  if (std::isnan(value)) return "NAN";
  if (std::isinf(value)) return value < 0 ? "-INF" : "INF";
  if (value == 0) return "0";
  // 15 significant digits, rounded once: d.ddddddddddddddde[+-]x
  char text[40];
  const auto written =
      std::to_chars(text, text + sizeof text, value, std::chars_format::scientific, 14);
  const std::string_view scientific(text, written.ptr - text);
  const bool negative = scientific.front() == '-';
  const std::size_t ePos = scientific.find('e');
  std::string digits;
  for (char c : scientific.substr(0, ePos)) {
    if (IsDigit(c)) digits += c;
  }
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
  std::string_view exponentText = scientific.substr(ePos + 1);
  if (exponentText.front() == '+') exponentText.remove_prefix(1);
  int exponent = 0;
  std::from_chars(exponentText.data(), exponentText.data() + exponentText.size(), exponent);

  std::string out = negative ? "-" : "";
  if (exponent >= 15 || exponent < -4) {
    out += digits[0];
    if (digits.size() > 1) {
      out += decimalSeparator;
      out.append(digits, 1);
    }
    out += 'E';
    out += FormatIniInteger(exponent);
  } else if (exponent >= 0) {
    const std::size_t integerDigits = static_cast<std::size_t>(exponent) + 1;
    if (digits.size() <= integerDigits) {
      out += digits;
      out.append(integerDigits - digits.size(), '0');
    } else {
      out.append(digits, 0, integerDigits);
      out += decimalSeparator;
      out.append(digits, integerDigits);
    }
  } else {
    out += '0';
    out += decimalSeparator;
    out.append(static_cast<std::size_t>(-exponent - 1), '0');
    out += digits;
  }
  return out;
}

char UserDecimalSeparator() {
  const locale_t numeric = newlocale(LC_NUMERIC_MASK, "", static_cast<locale_t>(nullptr));
  if (numeric == static_cast<locale_t>(nullptr)) return '.';
  const char* radix = nl_langinfo_l(RADIXCHAR, numeric);
  const char separator = radix != nullptr && radix[0] != '\0' && radix[1] == '\0' ? radix[0] : '.';
  freelocale(numeric);
  return separator;
}

// --- IniDocument -------------------------------------------------------------

std::string_view IniDocument::Line::Name() const {
  const std::string_view text = TrimBlanks(Text);
  if (LineKind == Kind::Section) return TrimBlanks(text.substr(1, text.find(']') - 1));
  return TrimBlanks(text.substr(0, text.find('=')));
}

IniDocument::Line IniDocument::MakeLine(std::string text, std::string ending) {
  Line line{std::move(text), std::move(ending), Kind::Blank};
  const std::string_view trimmed = TrimBlanks(line.Text);
  if (trimmed.empty()) {
    line.LineKind = Kind::Blank;
  } else if (trimmed.front() == '[' && trimmed.find(']') != std::string_view::npos) {
    line.LineKind = Kind::Section;
  } else {
    line.LineKind = Kind::Entry;
  }
  return line;
}

IniDocument IniDocument::Parse(std::string_view bytes) {
  IniDocument document;
  bool newlineSeen = false;
  std::size_t start = 0;
  while (start < bytes.size()) {
    const std::size_t stop = bytes.find_first_of("\r\n", start);
    if (stop == std::string_view::npos) {
      document.lines_.push_back(MakeLine(std::string(bytes.substr(start)), ""));
      break;
    }
    const std::size_t width =
        bytes[stop] == '\r' && stop + 1 < bytes.size() && bytes[stop + 1] == '\n' ? 2 : 1;
    std::string ending(bytes.substr(stop, width));
    if (!newlineSeen) {
      document.newline_ = ending;
      newlineSeen = true;
    }
    document.lines_.push_back(
        MakeLine(std::string(bytes.substr(start, stop - start)), std::move(ending)));
    start = stop + width;
  }
  return document;
}

std::string IniDocument::Bytes() const {
  std::string bytes;
  for (const Line& line : lines_) {
    bytes += line.Text;
    bytes += line.Ending;
  }
  return bytes;
}

std::size_t IniDocument::FindSection(std::string_view section) const {
  for (std::size_t i = 0; i < lines_.size(); ++i) {
    if (lines_[i].LineKind == Kind::Section && EqualsNoCase(lines_[i].Name(), section)) return i;
  }
  return lines_.size();
}

std::size_t IniDocument::FindKey(std::size_t header, std::string_view key) const {
  for (std::size_t i = header + 1; i < lines_.size() && lines_[i].LineKind != Kind::Section; ++i) {
    if (lines_[i].LineKind == Kind::Entry && EqualsNoCase(lines_[i].Name(), key)) return i;
  }
  return lines_.size();
}

std::optional<std::string_view> IniDocument::Value(std::string_view section,
                                                   std::string_view key) const {
  const std::size_t header = FindSection(section);
  if (header == lines_.size()) return std::nullopt;
  const std::size_t at = FindKey(header, key);
  if (at == lines_.size()) return std::nullopt;
  const std::string_view text = lines_[at].Text;
  const std::size_t equals = text.find('=');
  if (equals == std::string_view::npos) return std::nullopt;
  std::string_view value = TrimBlanks(text.substr(equals + 1));
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
      value.back() == value.front()) {
    value = value.substr(1, value.size() - 2);
  }
  return value;
}

void IniDocument::EndLastLine() {
  if (!lines_.empty() && lines_.back().Ending.empty()) lines_.back().Ending = newline_;
}

bool IniDocument::Set(std::string_view section, std::string_view key, std::string_view value) {
  const std::size_t header = FindSection(section);
  if (header == lines_.size()) {
    EndLastLine();
    if (!lines_.empty() && lines_.back().LineKind != Kind::Blank) {
      lines_.push_back(MakeLine("", newline_));  // a blank line between sections
    }
    lines_.push_back(MakeLine(Concat({"[", section, "]"}), newline_));
    lines_.push_back(MakeLine(Concat({key, "=", value}), newline_));
    return true;
  }
  const std::size_t at = FindKey(header, key);
  if (at != lines_.size()) {
    std::string text = Concat({lines_[at].Name(), "=", value});
    if (text == lines_[at].Text) return false;
    lines_[at] = MakeLine(std::move(text), lines_[at].Ending);
    return true;
  }
  std::size_t last = header;
  for (std::size_t i = header + 1; i < lines_.size() && lines_[i].LineKind != Kind::Section; ++i) {
    if (lines_[i].LineKind == Kind::Entry) last = i;
  }
  if (lines_[last].Ending.empty()) lines_[last].Ending = newline_;
  lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(last) + 1,
                MakeLine(Concat({key, "=", value}), newline_));
  return true;
}

// --- IniFile -----------------------------------------------------------------

int IniFileOps::Access(const std::string& path, int mode) {
  return ::access(path.c_str(), mode);
}
int IniFileOps::OpenRead(const std::string& path) {
  return ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
}
ssize_t IniFileOps::Read(int fd, void* data, std::size_t size) {
  return ::read(fd, data, size);
}

IniFile::IniFile(std::string path, IniFileOps* ops)
    : path_(std::move(path)), ops_(ops != nullptr ? ops : &defaultOps_) {}

IniFile::Stamp IniFile::StampOf(const struct stat& st) {
  return {true, st.st_dev, st.st_ino, st.st_size, Nanoseconds(st.st_mtim), Nanoseconds(st.st_ctim)};
}

void IniFile::Refresh() {
  if (loaded_ && updateDepth_ > 0) return;  // the update's writes live in memory
  Stamp now;
  struct stat st;
  if (::stat(path_.c_str(), &st) == 0) {
    now = StampOf(st);
  }
  if (loaded_ && now == stamp_) return;
  Load();
}

void IniFile::Load() {
  document_ = IniDocument();
  readError_.clear();
  stamp_ = Stamp();
  loaded_ = true;
  const int fd = ops_->OpenRead(path_);
  if (fd < 0) {
    if (errno != ENOENT && errno != ENOTDIR) readError_ = std::strerror(errno);
    return;
  }
  struct stat st;
  if (::fstat(fd, &st) != 0) {
    readError_ = std::strerror(errno);
  } else {
    stamp_ = StampOf(st);
    if (S_ISDIR(st.st_mode)) {
      readError_ = std::strerror(EISDIR);
    } else if (!S_ISREG(st.st_mode)) {
      readError_ = "not a regular file";
    }
  }
  std::string bytes;
  while (readError_.empty()) {
    char chunk[65536];
    const ssize_t got = ops_->Read(fd, chunk, sizeof chunk);
    if (got > 0) {
      bytes.append(chunk, static_cast<std::size_t>(got));
    } else if (got == 0) {
      break;
    } else if (errno != EINTR) {
      readError_ = std::strerror(errno);
    }
  }
  ::close(fd);
  if (readError_.empty()) document_ = IniDocument::Parse(bytes);
}

std::string IniFile::Fail(const std::string& what, int error) const {
  return "Cannot " + what + " \"" + path_ + "\": " + std::strerror(error);
}

IniResult IniFile::Commit() {
  dirty_ = false;
  IniResult result;
  if (!readError_.empty()) {
    result.Error = "Cannot read \"" + path_ + "\": " + readError_ + " (the file was left as it is)";
    loaded_ = false;
    return result;
  }
  struct stat st;
  const bool exists = ::stat(path_.c_str(), &st) == 0;  // through a link, of the file it names
  int error = 0;
  if (exists && S_ISDIR(st.st_mode)) {
    error = EISDIR;
  } else if (exists && !S_ISREG(st.st_mode)) {
    result.Error = "Cannot write \"" + path_ + "\": not a regular file";
  } else if (exists && ops_->Access(path_, W_OK) != 0) {
    error = errno;
  } else {
    StagedFile file(ops_);
    if (file.Open(path_).empty() && file.Write(document_.Bytes()).empty() &&
        file.Commit().empty()) {
      if (::stat(path_.c_str(), &st) == 0) {
        stamp_ = StampOf(st);
      } else {
        loaded_ = false;
      }
      return result;
    }
    error = file.Errno();
  }
  if (error != 0) result.Error = Fail("write", error);
  loaded_ = false;
  return result;
}

IniResult IniFile::Store(std::string_view section, std::string_view key, std::string_view value) {
  Refresh();
  if (!document_.Set(section, key, value)) return {};
  dirty_ = true;
  if (updateDepth_ > 0) return {};
  return Commit();
}

void IniFile::BeginUpdate() {
  if (updateDepth_ == 0) Refresh();
  ++updateDepth_;
}

IniResult IniFile::EndUpdate() {
  if (updateDepth_ == 0 || --updateDepth_ > 0 || !dirty_) return {};
  return Commit();
}

std::optional<std::string> IniFile::Peek(std::string_view section, std::string_view key) {
  Refresh();
  const std::optional<std::string_view> value = document_.Value(section, key);
  if (!value) return std::nullopt;
  return std::string(CutIniValue(*value));
}

std::string IniFile::ReadString(std::string_view section, std::string_view key,
                                std::string_view def) {
  std::optional<std::string> value = Peek(section, key);
  if (value && !value->empty()) return *value;
  std::string fallback(OneLine(def));
  Store(section, key, fallback);
  return fallback;
}

void IniFile::NoteReplaced(std::string_view section, std::string_view key, std::string_view value,
                           std::string_view reason, std::string_view def) {
  if (value.empty()) return;  // an empty value is a value not yet set
  std::string note = Concat({key, "=", value, " in [", section, "] of \"", path_, "\" is ", reason,
                             ": replaced by the default ", def});
  for (const std::string& earlier : replaced_) {
    if (earlier == note) return;
  }
  replaced_.push_back(std::move(note));
}

std::vector<std::string> IniFile::TakeReplacedValues() {
  return std::exchange(replaced_, {});
}

std::int32_t IniFile::ReadInteger(std::string_view section, std::string_view key,
                                  std::int32_t def) {
  const std::string fallback = FormatIniInteger(def);
  if (const std::optional<std::string> value = Peek(section, key)) {
    if (const std::optional<std::int32_t> n = ParseIniInteger(*value)) return *n;
    NoteReplaced(section, key, *value, "not a whole number", fallback);
  }
  Store(section, key, fallback);
  return def;
}

bool IniFile::ReadBool(std::string_view section, std::string_view key, bool def) {
  if (const std::optional<std::string> value = Peek(section, key)) {
    if (const std::optional<bool> b = ParseIniBool(*value)) return *b;
    NoteReplaced(section, key, *value, "not True or False", FormatIniBool(def));
  }
  Store(section, key, FormatIniBool(def));
  return def;
}

double IniFile::ReadFloat(std::string_view section, std::string_view key, double def,
                          char decimalSeparator) {
  const std::string fallback = FormatIniFloat(def, decimalSeparator);
  if (const std::optional<std::string> value = Peek(section, key)) {
    if (const std::optional<double> x = ParseIniFloat(*value, decimalSeparator)) return *x;
    const char separator[] = {decimalSeparator, '\0'};
    NoteReplaced(section, key, *value,
                 Concat({"not a number (with \"", separator, "\" as its decimal separator)"}),
                 fallback);
  }
  Store(section, key, fallback);
  return def;
}

IniResult IniFile::WriteString(std::string_view section, std::string_view key,
                               std::string_view value) {
  return Store(section, key, OneLine(value));
}

IniResult IniFile::WriteInteger(std::string_view section, std::string_view key,
                                std::int32_t value) {
  return Store(section, key, FormatIniInteger(value));
}

IniResult IniFile::WriteBool(std::string_view section, std::string_view key, bool value) {
  return Store(section, key, FormatIniBool(value));
}

IniResult IniFile::WriteFloat(std::string_view section, std::string_view key, double value,
                              char decimalSeparator) {
  return Store(section, key, FormatIniFloat(value, decimalSeparator));
}
