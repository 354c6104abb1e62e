#include "console/console_text_file.h"

#include <iconv.h>

#include <QFileInfo>
#include <QSaveFile>

namespace {

// One character into CP932; false when CP932 has no form for it.
bool AppendCp932(iconv_t cd, char32_t c, std::string& out) {
  char in[4];
  for (int i = 0; i < 4; ++i) in[i] = static_cast<char>((c >> (8 * i)) & 0xFF);
  char bytes[8];
  char* inPtr = in;
  char* outPtr = bytes;
  size_t inLeft = sizeof in;
  size_t outLeft = sizeof bytes;
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  if (iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft) == static_cast<size_t>(-1)) return false;
  out.append(bytes, outPtr);
  return true;
}

}  // namespace

std::string ConsoleTextBytes(const QString& text) {
  std::string bytes;
  bytes.reserve(text.size() + text.count(u'\n'));
  const iconv_t cd = iconv_open("CP932", "UTF-32LE");
  for (char32_t c : text.toUcs4()) {
    if (c == U'\n') {
      bytes += "\r\n";
    } else if (c < 0x80) {
      bytes += static_cast<char>(c);
    } else if (cd == reinterpret_cast<iconv_t>(-1) || !AppendCp932(cd, c, bytes)) {
      bytes += '?';
    }
  }
  if (cd != reinterpret_cast<iconv_t>(-1)) iconv_close(cd);
  return bytes;
}

QString SaveConsoleText(const QString& path, const QString& text) {
  const std::string bytes = ConsoleTextBytes(text);
  const auto failed = [&path](const char* what, const QFileDevice& file) {
    return QStringLiteral("Cannot %1 file \"%2\". %3")
        .arg(QLatin1String(what), path, file.errorString());
  };
  const auto writeAll = [&bytes](QFileDevice& file) {
    return file.write(bytes.data(), static_cast<qint64>(bytes.size())) ==
           static_cast<qint64>(bytes.size());
  };

  const QFileInfo info(path);
  if (info.exists() && !info.isFile() && !info.isDir()) {
    // A device or a pipe is written into, never replaced by a file.
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly)) return failed("create", file);
    if (!writeAll(file) || !file.flush()) return failed("write", file);
    return {};
  }

  // The file is replaced whole or not at all; where no temporary file can be
  // made beside it, it is written in place.
  QSaveFile file(path);
  file.setDirectWriteFallback(true);
  if (!file.open(QIODevice::WriteOnly)) return failed("create", file);
  if (!writeAll(file) || !file.commit()) return failed("write", file);
  return {};
}
