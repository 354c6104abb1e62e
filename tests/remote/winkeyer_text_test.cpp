#include "remote/winkeyer_text.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace {

struct KeysCase {
  const char* Name;
  std::string In;    // WinKeyer text, one byte at a time
  std::string Keys;  // what Tavok queues for it on the built-in table
};
void PrintTo(const KeysCase& c, std::ostream* os) {
  *os << c.Name;
}

class WinKeyerTextKeys : public ::testing::TestWithParam<KeysCase> {
 protected:
  void SetUp() override { ResetCodeTable(); }
};

TEST_P(WinKeyerTextKeys, OntoTheBuiltInTable) {
  const WinKeyerAlphabet a = WinKeyerAlphabetOf(CodeTable);
  std::string keys;
  for (char c : GetParam().In) keys += WinKeyerKeys(static_cast<std::uint8_t>(c), a);
  EXPECT_EQ(keys, GetParam().Keys);
}

// 'p' and 'q' are a lone dit and dah without a character gap; the closing
// 'E' or 'T' ends the character: the pattern keyed as one prosign.
INSTANTIATE_TEST_SUITE_P(
    Cases, WinKeyerTextKeys,
    ::testing::Values(KeysCase{"LettersInEitherCase", "cq Dl1abc", "CQ DL1ABC"},
                      KeysCase{"LowerCaseIsNoTavokProsign", "kasb", "KASB"},
                      KeysCase{"PunctuationTheTableHas", "/?", "/?"},
                      KeysCase{"ProsignCharacters", "<+>(]:=", "aaskkk-"},
                      KeysCase{"SpelledWhereTheTableHasNone", ".,-", "pqpqpTqqppqTqppppT"},
                      KeysCase{"SpelledProsigns", "[);@", "pqppEqpqqpTpqpTpqqpqE"},
                      KeysCase{"HalfSpace", "a|b", "A_B"},
                      KeysCase{"TavokCommandsAndUnknownBytesKeyNothing", "#^*%{~_`}\x7f\x01", ""}),
    [](const auto& test) { return test.param.Name; });

TEST(WinKeyerMerge, KeysBothLettersAsOneCharacter) {
  ResetCodeTable();
  const WinKeyerAlphabet a = WinKeyerAlphabetOf(CodeTable);
  EXPECT_EQ(MergedKeys('A', 'R', a), "a");  // AR has Tavok's own prosign
  EXPECT_EQ(MergedKeys('s', 'k', a), "s");
  EXPECT_EQ(MergedKeys('B', 'T', a), "-");  // -...- as the table's first byte for it
  EXPECT_EQ(MergedKeys('A', 'S', a), "pqppE");
  EXPECT_EQ(MergedKeys('H', 'H', a), "pppppppE");  // eight dits, more than a slot holds
  EXPECT_EQ(MergedKeys('A', '#', a), "A");         // a letter without a pattern adds nothing
}

TEST(WinKeyerCharacters, NeverProducesATavokCommand) {
  // Whatever a client sends, only entries made of elements, gaps and the
  // character end reach the send buffer: no PTT, loop, halt, stop or repeat.
  ResetCodeTable();
  const WinKeyerAlphabet a = WinKeyerAlphabetOf(CodeTable);
  auto harmless = [](std::uint8_t b) {
    for (ElementCode c : CodeTable[b]) {
      if (c == ElemEndChar) return true;
      if (c != ElemGap && c != ElemDit && c != ElemDah && c != ElemCharGap && c != ElemWordGap) {
        return false;
      }
    }
    return false;
  };
  for (int c = 0; c < 256; ++c) {
    for (char k : WinKeyerKeys(static_cast<std::uint8_t>(c), a)) {
      EXPECT_TRUE(harmless(static_cast<std::uint8_t>(k))) << c;
    }
    for (int d = 0x20; d < 0x80; ++d) {
      for (char k : MergedKeys(static_cast<std::uint8_t>(c), static_cast<std::uint8_t>(d), a)) {
        ASSERT_TRUE(harmless(static_cast<std::uint8_t>(k))) << c << " " << d;
      }
    }
  }
}

TEST(WinKeyerCharacters, FollowsTheCodeTable) {
  ResetCodeTable();
  SetCharCode('.', ".-.-.-");  // a code-table file that defines the full stop
  SetCharCode('p', "..-..");   // and takes the lone dit for a character
  const WinKeyerAlphabet a = WinKeyerAlphabetOf(CodeTable);
  EXPECT_EQ(WinKeyerKeys('.', a), ".");
  EXPECT_EQ(a.LoneDit, 0);
  EXPECT_EQ(WinKeyerKeys(',', a), "");  // nothing left to spell it with
  ResetCodeTable();
}

TEST(WinKeyerPaddleNames, NamesEveryPatternTheClientCanSend) {
  for (int c = 0x20; c < 0x80; ++c) {
    const std::string_view p = WinKeyerPattern(static_cast<std::uint8_t>(c));
    if (p.empty()) continue;
    const std::uint8_t named = WinKeyerCharOf(p);
    ASSERT_NE(named, 0) << c;
    EXPECT_EQ(WinKeyerPattern(named), p) << c;
    if (c >= 'A' && c <= 'Z') {
      EXPECT_EQ(named, c);
    }
  }
  EXPECT_EQ(WinKeyerCharOf(".-.-."), '+');
  EXPECT_EQ(WinKeyerCharOf("........"), 0);  // no character: nothing to echo
}

}  // namespace
