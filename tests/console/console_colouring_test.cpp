/*
 * Checks the arithmetic that decides which characters of a console text are unsent or lost,
 * without a widget or an engine. UnsentTailKeys turns a pending count into one colour range with
 * an inclusive end, while TailSpan turns a skip and a count into a span whose end is exclusive.
 * Both count back from the end of the text in CP932 bytes and pass over line breaks. A last test
 * compares the byte lengths behind that counting with the codec's, since the two must agree for
 * the colours to match what the engine holds.
 */
#include "console/console_colouring.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/text_codec.h"

namespace {

// Start and End are indexes of UTF-16 units, both inclusive; they are not compared when Count is
// 0.
struct TailCase {
  const char* Name;
  std::u16string Text;
  int Pending;
  int Count;  // entries returned
  int Start;
  int End;
  TColor Color;
};

// GoogleTest finds this overload by argument lookup and prints the case's name instead of a dump
// of its bytes.
void PrintTo(const TailCase& c, std::ostream* os) {
  *os << c.Name;
}

class UnsentTail : public ::testing::TestWithParam<TailCase> {};

TEST_P(UnsentTail, Ranges) {
  const TailCase& c = GetParam();
  const KeyDescrs keys = UnsentTailKeys(c.Text, c.Pending);
  ASSERT_EQ(keys.ItemsCount, c.Count);
  // With no entries there is no range to compare, so the case ends here.
  if (c.Count == 0) return;
  EXPECT_EQ(keys.A[0].KeyStart, c.Start);
  EXPECT_EQ(keys.A[0].KeyEnd, c.End);
  EXPECT_EQ(keys.A[0].KeyColor, c.Color);
  EXPECT_EQ(keys.A[0].KeyZOrder, 1);
  EXPECT_EQ(keys.A[1].KeyColor, 0u);  // the second entry stays untouched
}

// In "AB\nCD\n" with 3 pending, D, C and B are counted and the breaks passed over, which gives 1
// to 4. A two-byte character is white even if only one of its bytes is pending: 3 bytes back from
// the end of four such characters reach index 2.
INSTANTIATE_TEST_SUITE_P(
    Cases, UnsentTail,
    ::testing::Values(TailCase{"EmptyText", u"", 5, 0, 0, 0, 0},
                      TailCase{"EmptyTextAtRest", u"", 0, 0, 0, 0, 0},
                      TailCase{"NothingPendingIsAllAqua", u"CQ DE\n", 0, 1, 0, 4, clAqua},
                      TailCase{"LastCharactersWhite", u"CQ DE", 3, 1, 2, 4, clWhite},
                      TailCase{"OneCharacter", u"CQ DE", 1, 1, 4, 4, clWhite},
                      TailCase{"LineBreaksNotCounted", u"AB\nCD\n", 3, 1, 1, 4, clWhite},
                      TailCase{"CrLfNotCounted", u"AB\r\nCD\r\n", 3, 1, 1, 5, clWhite},
                      TailCase{"TrailingBreaksNeverWhite", u"ABC\n\n\n", 1, 1, 2, 2, clWhite},
                      TailCase{"MorePendingThanVisible", u"AB\nC", 10, 1, 0, 3, clWhite},
                      TailCase{"ExactlyAllPending", u"AB\nC", 3, 1, 0, 3, clWhite},
                      TailCase{"OnlyLineBreaks", u"\n\n", 2, 1, 0, 0, clWhite},
                      // Type-ahead during a CQ call: a negative count reads as 65535 or so.
                      TailCase{"NegativeDuringCqLoop", u"CQ TEST\nJA1", -1, 1, 0, 10, clWhite},
                      TailCase{"NegativeLarger", u"CQ TEST", -3, 1, 0, 6, clWhite},
                      TailCase{"SixteenBitWrapReadsZero", u"CQ", 65536, 1, 0, 1, clAqua},
                      // The engine holds a two-byte character as two bytes.
                      TailCase{"DoubleByteCountsTwo", u"アイ漢字", 2, 1, 3, 3, clWhite},
                      TailCase{"HalfOfADoubleByteShowsIt", u"アイ漢字", 3, 1, 2, 3, clWhite},
                      TailCase{"HalfWidthKatakanaCountsOne", u"ｱｲｳ", 2, 1, 1, 2, clWhite},
                      TailCase{"SurrogatePairStaysWhole", u"A\U0001F600", 1, 1, 1, 2, clWhite}),
    [](const auto& test) { return std::string(test.param.Name); });

// The byte lengths the colouring assumes are the codec's: every character
// CP932 can hold takes the bytes the UI's codec gives it.
TEST(Cp932Length, AgreesWithTheCodecOverTheBasicPlane) {
  int encodable = 0;
  for (char32_t u = 1; u < 0x10000; ++u) {
    // Surrogates are halves of a pair and no characters by themselves, so they have no UTF-8 form
    // to convert.
    if (u >= 0xD800 && u < 0xE000) continue;
    std::string utf8;
    if (u < 0x80) {
      utf8 = {static_cast<char>(u)};
    } else if (u < 0x800) {
      utf8 = {static_cast<char>(0xC0 | (u >> 6)), static_cast<char>(0x80 | (u & 0x3F))};
    } else {
      utf8 = {static_cast<char>(0xE0 | (u >> 12)), static_cast<char>(0x80 | ((u >> 6) & 0x3F)),
              static_cast<char>(0x80 | (u & 0x3F))};
    }
    const TextConversion cp932 = Utf8ToCp932(utf8);
    // A character without a CP932 form says nothing about the length and is passed over.
    if (!cp932.Ok()) continue;
    ++encodable;
    ASSERT_EQ(Cp932Length(static_cast<char16_t>(u)), static_cast<int>(cp932.Text.size()))
        << std::hex << "U+" << static_cast<unsigned>(u);
  }
  // Guards against an empty success: if the codec refused everything, the loop would compare
  // nothing and still pass.
  EXPECT_GT(encodable, 7000);
}

}  // namespace

namespace {

// The lost characters' place: counted back from the end past those queued
// after them.
TEST(TailSpan, CountsBackPastTheLaterCharactersAsTheColouringCounts) {
  // In "E,TTAB" skipping 2 passes B and A, so the span ends at 4; three more back, T, T and the
  // comma, start it at 1. Breaks next to either end are left out, but those between counted
  // characters stay inside.
  const struct {
    const char* Name;
    std::u16string_view Text;
    int Skip, Count;
    TextSpan Span;
  } rows[] = {
      {"at the end", u"CQ DE K", 0, 3, {4, 7}},
      {"before later text", u"E,TTAB", 2, 3, {1, 4}},
      {"line breaks not counted", u"E,T\nT\n", 0, 3, {1, 5}},
      {"line breaks left out at both ends", u"AB\n\nCD\n", 2, 2, {0, 2}},
      {"more than the text", u"AB", 0, 9, {0, 2}},
      {"nothing lost", u"AB", 1, 0, {1, 1}},
      {"empty", u"", 3, 3, {0, 0}},
      {"a double-byte character counts two", u"A漢字", 0, 2, {2, 3}},
      {"a surrogate pair stays whole", u"A\U0001F600", 0, 1, {1, 3}},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(TailSpan(row.Text, row.Skip, row.Count), row.Span)
        << row.Name << ": got " << TailSpan(row.Text, row.Skip, row.Count).First << ".."
        << TailSpan(row.Text, row.Skip, row.Count).Last;
  }
}

}  // namespace
