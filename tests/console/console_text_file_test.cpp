/*
 * Checks how the console's text becomes bytes and how those bytes reach a path the user names. The
 * table covers the conversion alone: CP932 characters, CR LF line ends and question marks for what
 * has no such form. The file tests then save into a temporary folder and read back from outside,
 * covering replacement, an empty text, a pipe and paths that cannot be written. Saving reports by
 * its return value: an empty string is success, anything else the message for the user.
 */
#include "console/console_text_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QTemporaryDir>

namespace {

std::string ReadAll(const QString& path) {
  QFile file(path);
  // A text no save produces here, so a file that is not there cannot pass for an empty one.
  if (!file.open(QIODevice::ReadOnly)) return "<missing>";
  return file.readAll().toStdString();
}

struct BytesCase {
  const char* Name;
  QString Text;
  std::string Bytes;
};

void PrintTo(const BytesCase& c, std::ostream* os) {
  *os << c.Name;
}

class ConsoleTextBytesOf : public ::testing::TestWithParam<BytesCase> {};

TEST_P(ConsoleTextBytesOf, Text) {
  EXPECT_EQ(ConsoleTextBytes(GetParam().Text), GetParam().Bytes);
}

// Each break becomes CR LF and none is added at the end. The backslash and the yen sign share the
// byte 0x5C, so that pair cannot be told apart again in the file.
INSTANTIATE_TEST_SUITE_P(
    Table, ConsoleTextBytesOf,
    ::testing::Values(BytesCase{"Empty", "", ""},
                      BytesCase{"OneLine", "CQ DE JA1ZZZ k", "CQ DE JA1ZZZ k"},
                      BytesCase{"LinesGetCrLf", "CQ\nDE\n\nK", "CQ\r\nDE\r\n\r\nK"},
                      BytesCase{"FinalBreakKeptNoneAdded", "CQ\n", "CQ\r\n"},
                      BytesCase{"ShiftJis", QStringLiteral("ア漢ｱ"), "\x83\x41\x8a\xbf\xb1"},
                      BytesCase{"BackslashAndYen", QStringLiteral("\\¥"), "\x5c\x5c"},
                      BytesCase{"NoCp932FormIsQuestionMark", QStringLiteral("A\U0001F600B"),
                                "A?B"}),
    [](const auto& test) { return std::string(test.param.Name); });

class SaveConsoleTextFile : public ::testing::Test {
 protected:
  QString PathOf(const char* name) const { return dir.filePath(QString::fromLatin1(name)); }
  // Removes the folder and its contents when the fixture is destroyed.
  QTemporaryDir dir;
};

TEST_F(SaveConsoleTextFile, WritesTheBytesAndReplacesAnEarlierFile) {
  const QString path = PathOf("log.txt");
  EXPECT_EQ(SaveConsoleText(path, QStringLiteral("CQ CQ DE JA1ZZZ\nＱＲＶ\n")), QString());
  EXPECT_EQ(ReadAll(path), "CQ CQ DE JA1ZZZ\r\n\x82\x70\x82\x71\x82\x75\r\n");
  // A shorter text over it leaves nothing of the longer one behind.
  EXPECT_EQ(SaveConsoleText(path, QStringLiteral("TU")), QString());
  EXPECT_EQ(ReadAll(path), "TU");
}

TEST_F(SaveConsoleTextFile, EmptyConsoleGivesAnEmptyFile) {
  const QString path = PathOf("empty.txt");
  EXPECT_EQ(SaveConsoleText(path, QString()), QString());
  // Saving nothing still has to create the file, which is why its existence is checked apart from
  // its content.
  EXPECT_TRUE(QFile::exists(path));
  EXPECT_EQ(ReadAll(path), "");
}

// A pipe (or a device) the operator names is written into, not replaced.
TEST_F(SaveConsoleTextFile, WritesIntoAPipeWithoutReplacingIt) {
  const QString path = PathOf("pipe");
  const QByteArray native = QFile::encodeName(path);
  ASSERT_EQ(mkfifo(native.constData(), 0600), 0);
  // The reading end is opened first, because opening a pipe for writing blocks until there is a
  // reader; O_NONBLOCK keeps this open itself from waiting for a writer.
  const int reader = open(native.constData(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  EXPECT_EQ(SaveConsoleText(path, QStringLiteral("CQ\nK")), QString());
  char got[16] = {};
  // The 5 bytes are C, Q, CR, LF and K; they waited in the pipe's buffer until this read.
  EXPECT_EQ(read(reader, got, sizeof got), 5);
  EXPECT_STREQ(got, "CQ\r\nK");
  close(reader);
  struct stat status {};
  ASSERT_EQ(stat(native.constData(), &status), 0);
  // Had the save put a new file in the pipe's place, the path would now be a regular file.
  EXPECT_TRUE(S_ISFIFO(status.st_mode));
}

TEST_F(SaveConsoleTextFile, UnwritablePathNamesTheFileAndTheReason) {
  struct Case {
    QString Path;
    const char* Reason;
  };
  const Case cases[] = {
      {PathOf("no such folder/log.txt"), "No such file or directory"},
      {dir.path(), ""},  // a folder: the reason is the system's
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Path.toStdString());
    const QString message = SaveConsoleText(c.Path, QStringLiteral("CQ"));
    EXPECT_TRUE(message.contains(c.Path)) << message.toStdString();
    EXPECT_TRUE(message.contains(QString::fromLatin1(c.Reason))) << message.toStdString();
    // An empty Reason is contained in any text, so the length makes sure that words follow the
    // path: at least 21 characters beyond it.
    EXPECT_GT(message.size(), c.Path.size() + 20) << message.toStdString();
  }
  // A failed save must not create the missing folder on its way.
  EXPECT_FALSE(QFile::exists(PathOf("no such folder")));
}

}  // namespace
