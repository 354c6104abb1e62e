#include "console/console_text_file.h"

#include <QFileInfo>
#include <QSaveFile>

#include "platform/text_codec.h"

std::string ConsoleTextBytes(const QString& text) {
  return Utf8ToCp932Replacing(QString(text).replace(u'\n', QStringLiteral("\r\n")).toStdString());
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
