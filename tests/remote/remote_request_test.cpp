/*
 * Feeds one datagram at a time to ParseRemoteRequest and compares the whole result with a table
 * row: the kind of request, the reason for a drop, a number and a text. One suite of rows covers
 * plain text, the other covers requests that begin with the escape byte, and both run through the
 * same test body. The weight mapping is checked apart from the parser, over its full range. The
 * cases share no changing state, so they can run in any order.
 */
#include "remote/remote_request.h"

#include <gtest/gtest.h>

namespace {

using K = RemoteRequestKind;
using D = RemoteDrop;

// The defaults are expectations too. A dropped row that names just its reason still demands Value
// 0 and an empty Text, so the 61 of a refused speed must not show up in the result.
struct ParseCase {
  const char* Name;
  std::string Datagram;
  K Kind;
  D Drop = D::None;
  std::int32_t Value = 0;
  std::string Text = "";
};
// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// ParseCase. Failures then show the case name instead of raw bytes.
void PrintTo(const ParseCase& c, std::ostream* os) {
  *os << c.Name;
}

// Kept as a string of its own so that digits can follow it: inside a literal, a hex escape would
// swallow the 2, 3 and 0 of "230".
const std::string Esc(1, EscapeByte);

class Parse : public ::testing::TestWithParam<ParseCase> {};

TEST_P(Parse, Request) {
  const ParseCase& c = GetParam();
  const RemoteRequest r = ParseRemoteRequest(c.Datagram);
  EXPECT_EQ(r.Kind, c.Kind);
  EXPECT_EQ(r.Drop, c.Drop);
  EXPECT_EQ(r.Value, c.Value);
  EXPECT_EQ(r.Text, c.Text);
}

// The length is judged before line ends are stripped: 255 letters plus CR LF make 257 bytes and
// are dropped, though 255 would remain. CR and LF go from the end in any mix, but one inside the
// text counts as binary. The Nul row passes its length because the string would otherwise end at
// "ab". The lambda turns Name into the test name, so names must be unique within a suite and free
// of blanks.
INSTANTIATE_TEST_SUITE_P(
    Texts, Parse,
    ::testing::Values(
        ParseCase{"Plain", "cq de dl1abc", K::Text, D::None, 0, "cq de dl1abc"},
        ParseCase{"TrailingCrLf", "test\r\n\r", K::Text, D::None, 0, "test"},
        ParseCase{"InnerCrIsBinary", "te\rst", K::Dropped, D::Binary},
        ParseCase{"OnlyCrLf", "\r\n", K::Dropped, D::Empty},
        ParseCase{"Nothing", "", K::Dropped, D::Empty},
        ParseCase{"Exactly256", std::string(256, 'e'), K::Text, D::None, 0, std::string(256, 'e')},
        ParseCase{"Over256", std::string(257, 'e'), K::Dropped, D::Oversized},
        ParseCase{"Over256EvenWithCrLf", std::string(255, 'e') + "\r\n", K::Dropped, D::Oversized},
        ParseCase{"Nul", std::string("ab\0c", 4), K::Dropped, D::Binary},
        ParseCase{"HighByte", "caf\xc3\xa9", K::Dropped, D::Binary},
        ParseCase{"Delete", "ab\x7f", K::Dropped, D::Binary},
        ParseCase{"EscapeInsideText", "a" + Esc + "2", K::Dropped, D::Binary}),
    [](const auto& test) { return test.param.Name; });

// The byte after the escape selects the request and the rest is its argument, so "230" is request
// 2 with value 30. A number may have leading blanks and a sign but must run to the end: "30x" and
// "30 " are malformed. Too many digits give OutOfRange, not a wrapped value. The PTT delay
// differs: large values are clipped to 50, and negative ones are still refused. Unsupported marks
// codes that are recognised but not served, while an unknown code such as z is Malformed.
INSTANTIATE_TEST_SUITE_P(
    Escapes, Parse,
    ::testing::Values(ParseCase{"LoneEscape", Esc, K::Dropped, D::Malformed},
                      ParseCase{"Reset", Esc + "0", K::Reset},
                      ParseCase{"ResetWithCrLf", Esc + "0\r\n", K::Reset},
                      ParseCase{"Speed", Esc + "230", K::Speed, D::None, 30},
                      ParseCase{"SpeedLeadingBlanksAndSign", Esc + "2 +30", K::Speed, D::None, 30},
                      ParseCase{"SpeedLowest", Esc + "24", K::Speed, D::None, 4},
                      ParseCase{"SpeedTooLow", Esc + "23", K::Dropped, D::OutOfRange},
                      ParseCase{"SpeedTooHigh", Esc + "261", K::Dropped, D::OutOfRange},
                      ParseCase{"SpeedHuge", Esc + "2999999999999999999999", K::Dropped,
                                D::OutOfRange},
                      ParseCase{"SpeedMissing", Esc + "2", K::Dropped, D::Malformed},
                      ParseCase{"SpeedTrailing", Esc + "230x", K::Dropped, D::Malformed},
                      ParseCase{"SpeedTrailingBlank", Esc + "230 ", K::Dropped, D::Malformed},
                      ParseCase{"SpeedSignOnly", Esc + "2-", K::Dropped, D::Malformed},
                      ParseCase{"Tone", Esc + "3800", K::Tone, D::None, 800},
                      ParseCase{"ToneSilence", Esc + "30", K::Tone, D::None, 0},
                      ParseCase{"ToneAboveTheGenerator", Esc + "32500", K::Dropped, D::OutOfRange},
                      ParseCase{"ToneNegative", Esc + "3-5", K::Dropped, D::OutOfRange},
                      ParseCase{"Abort", Esc + "4", K::Abort},
                      ParseCase{"Exit", Esc + "5", K::Exit},
                      ParseCase{"WordMode", Esc + "6", K::WordMode},
                      ParseCase{"WeightLowest", Esc + "7-50", K::Weight, D::None, -50},
                      ParseCase{"WeightHighest", Esc + "750", K::Weight, D::None, 50},
                      ParseCase{"WeightTooHigh", Esc + "751", K::Dropped, D::OutOfRange},
                      ParseCase{"Device", Esc + "8ttyUSB0", K::Device, D::None, 0, "ttyUSB0"},
                      ParseCase{"DeviceMissing", Esc + "8", K::Dropped, D::Malformed},
                      ParseCase{"PttOn", Esc + "a1", K::Ptt, D::None, 1},
                      ParseCase{"PttOff", Esc + "a0", K::Ptt, D::None, 0},
                      ParseCase{"PttAnyOtherNumberIsOn", Esc + "a-7", K::Ptt, D::None, 1},
                      ParseCase{"PttMissing", Esc + "a", K::Dropped, D::Malformed},
                      ParseCase{"Tune", Esc + "c10", K::Tune, D::None, 10},
                      ParseCase{"TuneTooLong", Esc + "c11", K::Dropped, D::OutOfRange},
                      ParseCase{"PttDelay", Esc + "d20", K::PttDelay, D::None, 20},
                      ParseCase{"PttDelayClipped", Esc + "d99999999999", K::PttDelay, D::None, 50},
                      ParseCase{"PttDelayNegative", Esc + "d-1", K::Dropped, D::OutOfRange},
                      ParseCase{"Reply", Esc + "hcat", K::Reply, D::None, 0, "cat"},
                      ParseCase{"ReplyWithoutText", Esc + "h", K::Reply},
                      ParseCase{"Port", Esc + "96789", K::Dropped, D::Unsupported},
                      ParseCase{"SsbWay", Esc + "b1", K::Dropped, D::Unsupported},
                      ParseCase{"BandSwitch", Esc + "e9", K::Dropped, D::Unsupported},
                      ParseCase{"SoundSystem", Esc + "fa", K::Dropped, D::Unsupported},
                      ParseCase{"Volume", Esc + "g70", K::Dropped, D::Unsupported},
                      ParseCase{"Unknown", Esc + "z", K::Dropped, D::Malformed},
                      ParseCase{"BinaryValue", Esc + "8tty\x01", K::Dropped, D::Binary}),
    [](const auto& test) { return test.param.Name; });

TEST(Weight, MapsAsCwdaemonDoes) {
  // cwdaemon hands libcw weighting * 0.6 + 50, truncated to an int.
  for (int w = -50; w <= 50; ++w) {
    // The sum stays between 20 and 80, so truncation rounds down: -49 gives -29.4 + 50 = 20.6,
    // hence 20. Integer arithmetic that truncates -29.4 to -29 before adding 50 would give 21.
    EXPECT_EQ(WeightPercentOf(w), static_cast<int>(w * 0.6 + 50)) << w;
  }
  // Fixed results for both ends and the middle, which hold the mapping even if the formula in the
  // loop is edited.
  EXPECT_EQ(WeightPercentOf(-50), 20);
  EXPECT_EQ(WeightPercentOf(0), 50);
  EXPECT_EQ(WeightPercentOf(50), 80);
}

}  // namespace
