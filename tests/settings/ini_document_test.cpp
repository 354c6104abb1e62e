/*
 * Parses INI bytes into a document in memory, reads or sets keys, and compares the bytes that come
 * out with whole expected strings, so a change to one stray byte is enough to fail. Reading is
 * checked on one const document that its table rows share. Setting is checked with a fresh
 * document for each row, so no row builds on the edit of another.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "settings/ini_file.h"
#include "temp_folder.h"

namespace {

TEST(IniDocument, ParsedBytesComeBackUnchanged) {
  std::string everyByte;
  // The counter is an int because a char could not count to 256 and the loop would not end.
  for (int b = 0; b < 256; ++b) everyByte += static_cast<char>(b);
  for (const std::string& bytes :
       {Fixture("operator.ini"), Fixture("lookup.ini"), std::string(), std::string("\r\r\n\n"),
        std::string("[a]\rk=v\r"), everyByte, std::string(100000, 'x')}) {
    EXPECT_EQ(IniDocument::Parse(bytes).Bytes(), bytes);
  }
}

struct LookupCase {
  const char* Section;
  const char* Key;
  // nullopt stands for no entry to read, as with a key line that has no '='. An empty string
  // stands for a key with nothing after its '='. The rows keep the two apart.
  std::optional<std::string> Expected;
};

TEST(IniDocument, ValueFindsNamesCaseBlindTrimsAndUnquotes) {
  const IniDocument doc = IniDocument::Parse(Fixture("lookup.ini"));
  const LookupCase cases[] = {
      {"plain", "KEY", "value"},
      {"Plain", "spaced key", "spaced value"},
      {"Plain", "Tabbed", "value"},
      {"Plain", "Equals", "a=b=c"},
      {"Plain", "NoEquals", std::nullopt},
      {"Plain", "Empty", ""},
      {"Plain", "Blank", ""},
      {"Plain", "Missing", std::nullopt},
      {"Quotes", "Double", "quoted text"},
      {"QUOTES", "Single", "quoted text"},
      {"Quotes", "Mismatched", "\"quoted text'"},
      {"Quotes", "Inner", "say \"hi\""},
      {"Quotes", "Lone", "\""},
      {"Quotes", "EmptyQuotes", ""},
      {"Quotes", "Blanks", " inside "},
      // The first section of a name is the one read; the second is ignored.
      {"Plain", "Dup", std::nullopt},
      {"Dups", "DUP", "first"},
      {"Plain", "Orphan", std::nullopt},
      {"", "Orphan", std::nullopt},
      {"Missing", "Key", std::nullopt},
  };
  for (const LookupCase& c : cases) {
    const std::optional<std::string_view> value = doc.Value(c.Section, c.Key);
    // The view is copied into a string so that both sides have the same optional type; a missing
    // value stays nullopt instead of turning into "".
    EXPECT_EQ(value ? std::optional<std::string>(*value) : std::nullopt, c.Expected)
        << "[" << c.Section << "] " << c.Key;
  }
}

struct SetCase {
  const char* Name;
  std::string Before;
  const char* Section;
  const char* Key;
  const char* Value;
  std::string After;
};

TEST(IniDocument, SetReplacesInPlaceOrAppendsAndTouchesNothingElse) {
  // A new line takes the line end already used in the file: "\n" files get "\n", while an empty
  // file gets "\r\n". The CP932 row uses characters whose second byte is 0x5D, 0x5C or 0x5B, the
  // codes of ']', '\' and '[', so a value must not be split or taken for a header at those bytes.
  const SetCase cases[] = {
      {"replace keeps the key's spelling, the line end and every other line",
       "[S]\r\nA=1\r\nspeed = 9\r\nB=2\r\n", "s", "SPEED", "25",
       "[S]\r\nA=1\r\nspeed=25\r\nB=2\r\n"},
      {"new key goes after the section's last entry, before its blank lines",
       "[S]\r\nA=1\r\n\r\n[T]\r\nB=2\r\n", "S", "C", "3",
       "[S]\r\nA=1\r\nC=3\r\n\r\n[T]\r\nB=2\r\n"},
      {"new key in an empty section follows the header", "[S]\n\n[T]\n", "S", "C", "3",
       "[S]\nC=3\n\n[T]\n"},
      {"new section at the end, after a blank line", "[S]\r\nA=1\r\n", "T", "B", "2",
       "[S]\r\nA=1\r\n\r\n[T]\r\nB=2\r\n"},
      {"no second blank line when the file ends with one", "[S]\nA=1\n\n", "T", "B", "2",
       "[S]\nA=1\n\n[T]\nB=2\n"},
      {"a last line without a line end gets one", "[S]\nA=1", "S", "B", "2", "[S]\nA=1\nB=2\n"},
      {"an empty file gets the section alone", "", "S", "A", "1", "[S]\r\nA=1\r\n"},
      {"a key line without '=' is replaced", "[S]\r\nSpeed\r\n", "S", "Speed", "25",
       "[S]\r\nSpeed=25\r\n"},
      {"only the first of two sections of a name is written", "[S]\nA=1\n[s]\nB=2\n", "S", "B", "3",
       "[S]\nA=1\nB=3\n[s]\nB=2\n"},
      {"a key before any section is not the section's", "A=1\n[S]\n", "S", "A", "2",
       "A=1\n[S]\nA=2\n"},
      {"CP932 bytes pass through", "[S]\r\nA=\x83\x5D\r\n", "S", "B", "\x95\x5C\x83\x5B",
       "[S]\r\nA=\x83\x5D\r\nB=\x95\x5C\x83\x5B\r\n"},
  };
  for (const SetCase& c : cases) {
    IniDocument doc = IniDocument::Parse(c.Before);
    EXPECT_TRUE(doc.Set(c.Section, c.Key, c.Value)) << c.Name;
    EXPECT_EQ(doc.Bytes(), c.After) << c.Name;
    // Reading with the row's own names also proves that Set wrote to the entry that Value looks
    // up, which matters where two sections share a name.
    EXPECT_EQ(doc.Value(c.Section, c.Key), c.Value) << c.Name;
  }
}

TEST(IniDocument, SetOfTheSameLineChangesNothing) {
  IniDocument doc = IniDocument::Parse("[S]\r\nA=1\r\nB=\r\n");
  // False tells the caller that there is nothing to write to disk. The names match without regard
  // to case, so "s" and "a" find the line A=1.
  EXPECT_FALSE(doc.Set("s", "a", "1"));
  EXPECT_FALSE(doc.Set("S", "B", ""));
  EXPECT_EQ(doc.Bytes(), "[S]\r\nA=1\r\nB=\r\n");
  // The same value in another spelling is a change: the file is rewritten to
  // the written form.
  EXPECT_TRUE(doc.Set("S", "A", "01"));
}

}  // namespace
