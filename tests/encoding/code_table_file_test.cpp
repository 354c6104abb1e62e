#include "encoding/code_table_file.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "encoding/code_table.h"

namespace {

std::vector<std::pair<int, std::string>> Parsed(std::string_view bytes) {
  std::vector<std::pair<int, std::string>> out;
  for (const CodeDefinition& d : ParseCodeTableFile(bytes)) out.emplace_back(d.Char, d.Pattern);
  return out;
}

using Defs = std::vector<std::pair<int, std::string>>;

TEST(CodeTableFile, LineEndsAndTheIgnoredFirstLine) {
  EXPECT_EQ(Parsed("title\r\nA .-\r\n"), (Defs{{'A', ".-"}}));
  EXPECT_EQ(Parsed("title\rA .-\rB -..."), (Defs{{'A', ".-"}, {'B', "-..."}}));
  EXPECT_EQ(Parsed("A .-\r\n"), Defs{});  // only the first line
  // An LF not behind a CR is an ordinary byte of the line.
  EXPECT_EQ(Parsed("t\r\nA\n.-\r\n"), (Defs{{'A', ".-"}}));
  // One CR makes a CR file: the LFs before it are bytes of the first line.
  EXPECT_EQ(Parsed("title\nA .-\r\nB -\r\n"), (Defs{{'B', "-"}}));
  EXPECT_EQ(Parsed("t\r\n\r\n\r\nZ --..\r\n"), (Defs{{'Z', "--.."}}));
}

// A file without any CR, as Linux editors write it, has its lines at LF;
// there a CR's absence is what tells, so a CR behind the Ctrl-Z does not count.
TEST(CodeTableFile, AFileWithoutCrEndsItsLinesAtLf) {
  const struct {
    std::string_view Bytes;
    Defs Expected;
  } cases[] = {
      {"title\nA .-\nB -...\n", {{'A', ".-"}, {'B', "-..."}}},
      {"title\n\n. .-.-.-\n,\t--..--  \nx\n+ .-.-.",
       {{'.', ".-.-.-"}, {',', "--..--"}, {'+', ".-.-."}}},
      {"A .-\n", {}},  // only the first line
      {"t\nA .-\n\x1A\rB -\r", {{'A', ".-"}}},
      {"t\nA .-\nB -", {{'A', ".-"}, {'B', "-"}}},  // the last line without its LF
  };
  for (const auto& c : cases) EXPECT_EQ(Parsed(c.Bytes), c.Expected) << c.Bytes;
}

TEST(CodeTableFile, CtrlZEndsTheFile) {
  EXPECT_EQ(Parsed("t\r\nA .-\r\n\x1A"
                   "B -...\r\n"),
            (Defs{{'A', ".-"}}));
  EXPECT_EQ(Parsed(std::string_view("t\r\nA .-\x1A.", 10)), (Defs{{'A', ".-"}}));
}

TEST(CodeTableFile, SeparatorBlanksAndShortLines) {
  EXPECT_EQ(Parsed("t\r\nAB\r\nA-.-\r\n"), (Defs{{'A', ".-"}}));  // 2 bytes ignored; '-' separates
  EXPECT_EQ(Parsed("t\r\nA \t.-  \r\n"), (Defs{{'A', ".-"}}));
  EXPECT_EQ(Parsed("t\r\n.  \r\n"), (Defs{{'.', ""}}));  // a silent character
  EXPECT_EQ(Parsed(std::string("t\r\n\x80 ..\r\n  ...\r\n")), (Defs{{0x80, ".."}, {' ', "..."}}));
}

class CodeTableFileLoad : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = std::filesystem::temp_directory_path() /
          ("tavok-cod-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir);
    ResetCodeTable();
  }
  void TearDown() override { std::filesystem::remove_all(dir); }
  std::string Write(const std::string& bytes) {
    const auto path = (dir / CodeTableFileName).string();
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }
  std::filesystem::path dir;
};

TEST_F(CodeTableFileLoad, AppliesDefinitionsInOrderLaterLinesWin) {
  const CodeTableLoad r = LoadCodeTableFile(Write("my table\r\n. .-.-.-\r\nA ..\r\nA .-.\r\n"));
  EXPECT_TRUE(r.Found);
  EXPECT_TRUE(r.Error.empty());
  EXPECT_EQ(r.Applied, 3);
  EXPECT_EQ((std::vector<int>(CodeTable['.'].begin(), CodeTable['.'].begin() + 13)),
            (std::vector<int>{1, 0, 3, 0, 1, 0, 3, 0, 1, 0, 3, 2, 9}));
  EXPECT_EQ((std::vector<int>(CodeTable['A'].begin(), CodeTable['A'].begin() + 7)),
            (std::vector<int>{1, 0, 3, 0, 1, 2, 9}));
}

TEST_F(CodeTableFileLoad, MissingFileIsNoError) {
  const CodeTableLoad r = LoadCodeTableFile((dir / "none.cod").string());
  EXPECT_FALSE(r.Found);
  EXPECT_TRUE(r.Error.empty());
}

TEST_F(CodeTableFileLoad, UnreadableFileNamesTheFileAndTheReason) {
  const CodeTableLoad r = LoadCodeTableFile(dir.string());  // a directory
  EXPECT_TRUE(r.Found);
  EXPECT_NE(r.Error.find(dir.string()), std::string::npos) << r.Error;
  EXPECT_NE(r.Error.find("directory"), std::string::npos) << r.Error;
}

TEST_F(CodeTableFileLoad, HugeLineIsHandled) {
  std::string bytes = "t\r\nA ";
  bytes.append(1 << 20, '.');
  bytes += "\r\nB -\r\n";
  const CodeTableLoad r = LoadCodeTableFile(Write(bytes));
  EXPECT_EQ(r.Applied, 2);
  EXPECT_EQ(CodeTable['A'][15], ElemGap);  // nine or more dits: eight, each with its gap
  EXPECT_EQ(CodeTable['B'][0], ElemDah);
}

// The code-table file Tavok ships: punctuation only, in normal form, over
// characters the built-in table leaves without Morse, and never a character
// that texts use as a command.
TEST_F(CodeTableFileLoad, TheShippedFileAddsPunctuationAndNoCommand) {
  std::ifstream in(TAVOK_SHIPPED_CODE_TABLE, std::ios::binary);
  const std::string bytes{std::istreambuf_iterator<char>(in), {}};
  ASSERT_FALSE(bytes.empty());
  const std::vector<CodeDefinition> defs = ParseCodeTableFile(bytes);
  const std::string commands = "()@_*#^<|]%{pqu";
  for (const CodeDefinition& d : defs) {
    const char c = static_cast<char>(d.Char);
    SCOPED_TRACE(std::string(1, c) + " " + d.Pattern);
    EXPECT_EQ(commands.find(c), std::string::npos);
    EXPECT_TRUE(std::ispunct(d.Char));
    for (std::uint8_t code : CodeTable[d.Char]) {
      EXPECT_TRUE(code != ElemDit && code != ElemDah) << "redefines a Morse character";
    }
    ASSERT_GE(d.Pattern.size(), 1u);
    ASSERT_LE(d.Pattern.size(), 7u);
    EXPECT_EQ(d.Pattern.find_first_not_of(".-"), std::string::npos);
  }
  // The signs of ITU-R M.1677-1 that the built-in table lacks.
  const std::vector<std::pair<int, std::string>> itu = {{'.', ".-.-.-"}, {',', "--..--"},
                                                        {':', "---..."}, {'\'', ".----."},
                                                        {'"', ".-..-."}, {'+', ".-.-."}};
  for (const auto& [c, pattern] : itu) {
    bool found = false;
    for (const CodeDefinition& d : defs) found = found || (d.Char == c && d.Pattern == pattern);
    EXPECT_TRUE(found) << static_cast<char>(c) << " " << pattern;
  }
  const CodeTableLoad r = LoadCodeTableFile(Write(bytes));
  EXPECT_EQ(r.Applied, static_cast<int>(defs.size()));
  EXPECT_EQ((std::vector<int>(CodeTable['.'].begin(), CodeTable['.'].begin() + 13)),
            (std::vector<int>{1, 0, 3, 0, 1, 0, 3, 0, 1, 0, 3, 2, 9}));
}

}  // namespace
