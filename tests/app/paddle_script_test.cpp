/*
 * Checks the paddle script parser both ways: a good script gives timed status bytes and no error,
 * a bad one gives an error naming the line and no changes.
 */
#include "app/paddle_script.h"

#include <gtest/gtest.h>

#include <ostream>

namespace {

// Status bytes: bit 5 is the dit contact, bit 4 the dah contact, 0 when closed.
TEST(PaddleScript, ReadsEachStateAsTheStatusRegisterByte) {
  const PaddleScript s = ParsePaddleScript(
      "# warm-up\n"
      "\n"
      "0 dit\r\n"
      "  40\tnone \n"
      "40 dah\n"
      "100 both");
  EXPECT_EQ(s.Error, "");
  // Open contacts read 0xFF; dit clears 0x20 (0xDF), dah 0x10 (0xEF), both 0x30 (0xCF). Two
  // changes at 40 are allowed and keep their order.
  EXPECT_EQ(s.Changes, (std::vector<PaddleChange>{{0, 0xDF}, {40, 0xFF}, {40, 0xEF}, {100, 0xCF}}));
  EXPECT_TRUE(ParsePaddleScript("").Changes.empty());
}

struct BadScript {
  const char* Text;
  std::string Error;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in BadScript's namespace.
void PrintTo(const BadScript& c, std::ostream* os) {
  *os << '"' << c.Text << '"';
}

class PaddleScriptErrors : public ::testing::TestWithParam<BadScript> {};

TEST_P(PaddleScriptErrors, NameTheLine) {
  const PaddleScript s = ParsePaddleScript(GetParam().Text);
  EXPECT_EQ(s.Error, GetParam().Error);
  // Valid lines ahead of the bad one are dropped as well.
  EXPECT_TRUE(s.Changes.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PaddleScriptErrors,
    ::testing::Values(
        BadScript{"0 dit\n40 dot",
                  "line 2: unknown state \"dot\"; the states are none, dit, dah and both"},
        BadScript{"0 DIT", "line 1: unknown state \"DIT\"; the states are none, dit, dah and both"},
        BadScript{"0 dit\n# a comment\n100 dah\n50 none",
                  "line 4: time 50 is earlier than line 3's 100"},
        BadScript{"-5 dit", "line 1: \"-5\" is not a time in whole milliseconds"},
        BadScript{"1.5 dit", "line 1: \"1.5\" is not a time in whole milliseconds"},
        BadScript{"99999999999999999999 dit",
                  "line 1: \"99999999999999999999\" is not a time in whole milliseconds"},
        BadScript{"\n0", "line 2: \"time_ms state\" expected, not \"0\""},
        BadScript{"0 dit dah", "line 1: \"time_ms state\" expected, not \"0 dit dah\""}));

}  // namespace
