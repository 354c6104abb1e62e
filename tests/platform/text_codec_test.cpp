#include "platform/text_codec.h"

#include <gtest/gtest.h>

namespace {

struct RoundTrip {
  const char* Name;
  std::string Utf8, Cp932;
};

class Cp932RoundTrip : public ::testing::TestWithParam<RoundTrip> {};

TEST_P(Cp932RoundTrip, BothWays) {
  const TextConversion to = Utf8ToCp932(GetParam().Utf8);
  ASSERT_TRUE(to.Ok()) << to.Error;
  EXPECT_EQ(to.Text, GetParam().Cp932);
  const TextConversion back = Cp932ToUtf8(GetParam().Cp932);
  ASSERT_TRUE(back.Ok()) << back.Error;
  EXPECT_EQ(back.Text, GetParam().Utf8);
}

INSTANTIATE_TEST_SUITE_P(
    Characters, Cp932RoundTrip,
    ::testing::Values(RoundTrip{"Empty", "", ""},
                      RoundTrip{"Ascii", "CQ DE JA1ABC [AR] $C", "CQ DE JA1ABC [AR] $C"},
                      // The keyer's escape character stays a backslash, not a yen sign.
                      RoundTrip{"Backslash", "\\+3~", "\\+3~"},
                      RoundTrip{"HalfWidthKatakana", "\xEF\xBD\xB1\xEF\xBD\xA5", "\xB1\xA5"},
                      RoundTrip{"FullWidth", "\xE3\x82\xA2\xE6\xBC\xA2", "\x83\x41\x8A\xBF"},
                      RoundTrip{"NecExtension", "\xE2\x91\xA0", "\x87\x40"},   // circled 1
                      RoundTrip{"IbmExtension", "\xE9\xAB\x99", "\xFB\xFC"}),  // taka, ladder form
    [](const auto& test) { return test.param.Name; });

struct Failure {
  const char* Name;
  std::string In;
  std::size_t Offset;
  std::string Error;
};

class Utf8Failures : public ::testing::TestWithParam<Failure> {};

TEST_P(Utf8Failures, NameTheCharacterAndWhereItIs) {
  const TextConversion c = Utf8ToCp932(GetParam().In);
  EXPECT_FALSE(c.Ok());
  EXPECT_EQ(c.Text, "");
  EXPECT_EQ(c.Error, GetParam().Error);
  EXPECT_EQ(c.ErrorOffset, GetParam().Offset);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Utf8Failures,
    ::testing::Values(Failure{"Euro", "AB\xE2\x82\xAC", 2,
                              "\"\xE2\x82\xAC\" (U+20AC) has no Shift-JIS (CP932) form"},
                      Failure{"Emoji", "\xF0\x9F\x98\x80", 0,
                              "\"\xF0\x9F\x98\x80\" (U+1F600) has no Shift-JIS (CP932) form"},
                      Failure{"ByteOrderMark",
                              "\xEF\xBB\xBF"
                              "A",
                              0, "\"\xEF\xBB\xBF\" (U+FEFF) has no Shift-JIS (CP932) form"},
                      Failure{"ControlCharacter", "A\xC2\x80", 1,
                              "U+0080 has no Shift-JIS (CP932) form"},
                      Failure{"StrayByte", "A\xFF", 1, "invalid UTF-8: byte 0xFF"},
                      Failure{"BadContinuation", "\xE2\x41\x41", 0, "invalid UTF-8: byte 0xE2"},
                      Failure{"Surrogate", "\xED\xA0\x80", 0, "invalid UTF-8: byte 0xED"},
                      Failure{"Truncated", "AB\xE2\x82", 2, "invalid UTF-8: byte 0xE2"}),
    [](const auto& test) { return test.param.Name; });

class Cp932Failures : public ::testing::TestWithParam<Failure> {};

TEST_P(Cp932Failures, NameTheBytes) {
  const TextConversion c = Cp932ToUtf8(GetParam().In);
  EXPECT_FALSE(c.Ok());
  EXPECT_EQ(c.Error, GetParam().Error);
  EXPECT_EQ(c.ErrorOffset, GetParam().Offset);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Cp932Failures,
    ::testing::Values(Failure{"Undefined", "AB\x80", 2, "no Shift-JIS (CP932) character: 0x80"},
                      Failure{"LoneLeadByte", "A\x81", 1, "no Shift-JIS (CP932) character: 0x81"},
                      Failure{"BadTrailByte", "\x81\x20", 0,
                              "no Shift-JIS (CP932) character: 0x81 0x20"}),
    [](const auto& test) { return test.param.Name; });

}  // namespace
