#include "console/console_text_file.h"

#include <QFileInfo>
#include <QSaveFile>
#include <algorithm>
#include <string_view>

#include "platform/text_codec.h"

namespace {

// Bytes of the UTF-8 sequence that starts with lead.
std::size_t Utf8Length(unsigned char lead) {
  if (lead < 0xC0) return 1;
  if (lead < 0xE0) return 2;
  if (lead < 0xF0) return 3;
  return 4;
}

}  // namespace

std::string ConsoleTextBytes(const QString& text) {
  const std::string utf8 = QString(text).replace(u'\n', QStringLiteral("\r\n")).toStdString();
  const std::string_view all(utf8);
  std::string out;
  out.reserve(utf8.size());
  // Converted piece by piece, the pieces shrinking after a failure and
  // growing again after a success, so that a long text full of characters
  // without a CP932 form costs a bounded conversion per character.
  constexpr std::size_t LargestPiece = 4096;
  constexpr std::size_t PieceAfterFailure = 16;
  std::size_t piece = LargestPiece;
  std::size_t at = 0;
  while (at < all.size()) {
    std::size_t end = std::min(at + piece, all.size());
    while (end < all.size() && (static_cast<unsigned char>(all[end]) & 0xC0) == 0x80) ++end;
    const TextConversion cp932 = Utf8ToCp932(all.substr(at, end - at));
    if (cp932.Ok()) {
      out += cp932.Text;
      at = end;
      piece = std::min(piece * 2, LargestPiece);
      continue;
    }
    // A character with no CP932 form becomes '?', as in the 8-bit text the
    // clipboard gives an 8-bit program.
    out += Utf8ToCp932(all.substr(at, cp932.ErrorOffset)).Text;
    out += '?';
    at += cp932.ErrorOffset + Utf8Length(static_cast<unsigned char>(all[at + cp932.ErrorOffset]));
    piece = PieceAfterFailure;
  }
  return out;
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
