/*
 * Checks the string steps that prepare text for sending: call sign and prosign notations, speed
 * escapes, the numeric speed prefix and the PTT wrap. Each function is tested alone as a mapping
 * from input to output, with no engine running.
 */
#include "encoding/text_preparation.h"

#include <gtest/gtest.h>

namespace {

const std::string S128(1, static_cast<char>(SpeedUpChar));
const std::string S129(1, static_cast<char>(SpeedDownChar));

struct TextCase {
  const char* Name;
  std::string In, Out;
};
void PrintTo(const TextCase& c, std::ostream* os) {
  *os << c.Name;
}

class Prosigns : public ::testing::TestWithParam<TextCase> {};
TEST_P(Prosigns, Translate) {
  EXPECT_EQ(TranslateProsigns(GetParam().In, "JA1ABC"), GetParam().Out);
}
// A '$' takes the byte after it along, and only "$C" leaves anything behind. In "$$C$x" the pairs
// "$$" and "$x" vanish and the plain C remains. The 'a' made from the inner "[AR]" does not join
// its neighbours into a new notation.
INSTANTIATE_TEST_SUITE_P(Cases, Prosigns,
                         ::testing::Values(TextCase{"CallSign", "$C", "JA1ABC"},
                                           TextCase{"LowerC", "DE $c K", "DE  K"},
                                           TextCase{"FinalDollar", "CQ $", "CQ "},
                                           TextCase{"Prosigns", "[AR][SK][VA][KN][BK]", "assk~"},
                                           TextCase{"LowerCaseIsNoNotation", "[ar]", "[ar]"},
                                           TextCase{"DollarPairs", "$$C$x", "C"},
                                           TextCase{"NoNewNotations", "[[AR]R]", "[aR]"}),
                         [](const auto& test) { return test.param.Name; });

TEST(Prosigns, CallSignIsNotScannedAgain) {
  // The "$C" inside the inserted call sign stays as it is, because the replacement is not read
  // again.
  EXPECT_EQ(TranslateProsigns("$C de", "X$CY"), "X$CY de");
  EXPECT_EQ(TranslateProsigns("$C", "[AR]"), "a");  // but the prosign pass sees it
}

class Escapes : public ::testing::TestWithParam<TextCase> {};
TEST_P(Escapes, Expand) {
  EXPECT_EQ(ExpandEscapes(GetParam().In), GetParam().Out);
}
// A speed escape needs a backslash, a sign and one digit from 1 to 9, which is the repeat count.
// Where that fails, only the backslash changes, to '_', and the bytes behind it stay: "\+0" gives
// "_+0".
INSTANTIATE_TEST_SUITE_P(
    Cases, Escapes,
    ::testing::Values(TextCase{"Up3", "\\+3", S128 + S128 + S128},
                      TextCase{"Down9", "\\-9", std::string(9, static_cast<char>(SpeedDownChar))},
                      TextCase{"UpThenLiteral", "\\+1-2", S128 + "-2"},
                      TextCase{"LastByte", "AB\\", "AB_"}, TextCase{"SecondToLast", "A\\+", "A_+"},
                      TextCase{"Zero", "\\+0", "_+0"}, TextCase{"Two", "\\\\", "__"},
                      TextCase{"Chained", "\\+2\\-1X", S128 + S128 + S129 + "X"}),
    [](const auto& test) { return test.param.Name; });

TEST(SpeedPrefix, Values) {
  EXPECT_EQ(SpeedPrefixValue("30"), 30);
  EXPECT_EQ(SpeedPrefixValue("5 "), 5);
  EXPECT_EQ(SpeedPrefixValue(" 7"), 7);
  EXPECT_EQ(SpeedPrefixValue("-5"), -5);
  EXPECT_EQ(SpeedPrefixValue("$1"), 1);
  EXPECT_EQ(SpeedPrefixValue("A5"), 0);
}

// Empty text is wrapped as well, unlike in QueueKeys, which queues nothing for empty keys.
TEST(PttWrap, WrapsOnlyWithPttControl) {
  EXPECT_EQ(PttWrap("CQ", true), "(CQ)");
  EXPECT_EQ(PttWrap("CQ", false), "CQ");
  EXPECT_EQ(PttWrap("", true), "()");
}

}  // namespace
