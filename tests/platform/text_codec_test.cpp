/*
 * Checks conversion between UTF-8 and CP932 with tables of byte strings, in two styles. The strict
 * functions return a TextConversion holding either the text or an error with the offset where it
 * arose. The Replacing functions return a plain string in every case, with marks standing in for
 * what can't be converted. Each table row becomes one test, named by its Name field.
 */
#include "platform/text_codec.h"

#include <gtest/gtest.h>

namespace {

// GoogleTest builds the test's name from Name, so it must be unique within its suite and hold only
// letters and digits.
struct RoundTrip {
  const char* Name;
  std::string Utf8, Cp932;
};

class Cp932RoundTrip : public ::testing::TestWithParam<RoundTrip> {};

// One row serves both directions, so its two strings must map to each other exactly. CP932 has
// some characters under two codes; a row using the code the encoder doesn't pick would fail on the
// way there.
TEST_P(Cp932RoundTrip, BothWays) {
  const TextConversion to = Utf8ToCp932(GetParam().Utf8);
  ASSERT_TRUE(to.Ok()) << to.Error;
  EXPECT_EQ(to.Text, GetParam().Cp932);
  const TextConversion back = Cp932ToUtf8(GetParam().Cp932);
  ASSERT_TRUE(back.Ok()) << back.Error;
  EXPECT_EQ(back.Text, GetParam().Utf8);
}

// Lengths differ between the two sides: a half-width katakana takes three bytes in UTF-8 and one
// in CP932 (EF BD B1 and B1), a full-width one three and two (E3 82 A2 and 83 41). The trail byte
// 41 is also ASCII 'A', so a byte's meaning depends on the one before it.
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

// Offset counts bytes of In, not characters, and points at the first byte of the offending
// sequence.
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
  // A failure yields no partial text, even when valid characters came first, as in "AB" before the
  // euro sign.
  EXPECT_EQ(c.Text, "");
  EXPECT_EQ(c.Error, GetParam().Error);
  EXPECT_EQ(c.ErrorOffset, GetParam().Offset);
}

// A well-formed character without a CP932 form is named by its code point: E2 82 AC decodes to
// U+20AC. Malformed input is named by its first byte alone, so E2 41 41 reports 0xE2 at offset 0.
// ED A0 80 would decode to U+D800, a surrogate, which UTF-8 forbids. The byte order mark's literal
// is split because a hex escape swallows every hex digit after it, 'A' included.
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

// A lead byte at the end of the input is reported alone, while one followed by an impossible trail
// byte is reported with it; the offset is the lead byte's in both cases.
INSTANTIATE_TEST_SUITE_P(
    Cases, Cp932Failures,
    ::testing::Values(Failure{"Undefined", "AB\x80", 2, "no Shift-JIS (CP932) character: 0x80"},
                      Failure{"LoneLeadByte", "A\x81", 1, "no Shift-JIS (CP932) character: 0x81"},
                      Failure{"BadTrailByte", "\x81\x20", 0,
                              "no Shift-JIS (CP932) character: 0x81 0x20"}),
    [](const auto& test) { return test.param.Name; });

// The window's rule: what has no form on the other side is replaced, one
// mark for each character or stray byte, and everything around it is kept.
struct Replaced {
  const char* Name;
  std::string From, To;
};

class Utf8ToCp932Replaced : public ::testing::TestWithParam<Replaced> {};

TEST_P(Utf8ToCp932Replaced, EachUnencodableCharacterIsAQuestionMark) {
  EXPECT_EQ(Utf8ToCp932Replacing(GetParam().From), GetParam().To);
}

// What counts as one mark depends on validity: the four bytes of a valid emoji give a single '?',
// but the cut-off E2 82 gives two, one for each byte.
INSTANTIATE_TEST_SUITE_P(
    Cases, Utf8ToCp932Replaced,
    ::testing::Values(
        Replaced{"Empty", "", ""},
        Replaced{"AllEncodable", "CQ \\ \xE3\x82\xA2\xEF\xBD\xB1", "CQ \\ \x83\x41\xB1"},
        Replaced{"EuroBetween", "A\xE2\x82\xACZ", "A?Z"},
        Replaced{"FourByteCharacterIsOneMark", "\xF0\x9F\x98\x80\xE3\x82\xA2", "?\x83\x41"},
        Replaced{"EveryOneOfARun", "\xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC", "???"},
        // What the window shows for a stray byte goes back as a mark.
        Replaced{"ReplacementCharacter", "\xEF\xBF\xBD", "?"},
        Replaced{"StrayBytes", "A\xFF\x80Z", "A??Z"},
        Replaced{"TruncatedAtTheEnd", "AB\xE2\x82", "AB??"}),
    [](const auto& test) { return test.param.Name; });

class Cp932ToUtf8Replaced : public ::testing::TestWithParam<Replaced> {};

TEST_P(Cp932ToUtf8Replaced, EachStrayByteIsAReplacementCharacter) {
  EXPECT_EQ(Cp932ToUtf8Replacing(GetParam().From), GetParam().To);
}

// An unassigned pair is treated by its trail byte. In 85 4B the trail is ASCII 'K', so only 85 is
// replaced and the K survives; in 85 9F both bytes go under one mark.
INSTANTIATE_TEST_SUITE_P(
    Cases, Cp932ToUtf8Replaced,
    ::testing::Values(Replaced{"Empty", "", ""},
                      Replaced{"AllValid", "CQ \\ \x83\x41\xB1", "CQ \\ \xE3\x82\xA2\xEF\xBD\xB1"},
                      Replaced{"UndefinedBytes", "A\x80\xA0\xFDZ", "A\uFFFD\uFFFD\uFFFDZ"},
                      Replaced{"LoneLeadByteAtTheEnd", "DE\x82", "DE\uFFFD"},
                      // An ASCII byte after a lead byte is keyed as itself, so it shows.
                      Replaced{"LeadByteBeforeBlank", "\x81 K", "\uFFFD K"},
                      Replaced{"UnassignedPairWithAsciiTrail", "\x85KN", "\uFFFDKN"},
                      Replaced{"UnassignedPairIsOneMark", "\x85\x9FK", "\uFFFDK"},
                      Replaced{"ValidAfterStray", "\x80\x83\x41\x80", "\uFFFD\xE3\x82\xA2\uFFFD"}),
    [](const auto& test) { return test.param.Name; });

// Each stray byte becomes the three bytes of U+FFFD, so 1002 bytes in give 3002 out. An output
// buffer sized from the input length would be too small.
TEST(Cp932ToUtf8Replacing, ALongRunOfStrayBytesOutgrowsTheInput) {
  std::string shown = "K";
  for (int i = 0; i < 1000; ++i) shown += "\uFFFD";
  EXPECT_EQ(Cp932ToUtf8Replacing("K" + std::string(1000, '\x80') + "K"), shown + "K");
}

}  // namespace
