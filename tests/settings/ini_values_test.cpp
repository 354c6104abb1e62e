/*
 * Pins down the text forms of INI values: which texts parse as an integer, boolean or float, how
 * values are written, and where a long value is cut. Parsers return nullopt for a text outside the
 * form, and the tables sit close to the borders of each form. Two tests change process-wide state,
 * the C library's numeric locale and LC_ALL, and put it back at their end so that later tests are
 * not affected.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <optional>
#include <string>

#include "settings/ini_file.h"

namespace {

TEST(IniValues, IntegerForm) {
  // Blanks are accepted before the number but not after it, and a sign is not accepted before '$'.
  // Hexadecimal stops at $7FFFFFFF: $80000000 would be 2147483648, one past INT32_MAX, and is
  // refused instead of wrapping to a negative number.
  const struct {
    const char* Text;
    std::optional<std::int32_t> Expected;
  } cases[] = {
      {"25", 25},
      {"+25", 25},
      {"-7", -7},
      {"007", 7},
      {" \t42", 42},
      {"$1", 1},
      {"$ff", 255},
      {"$7FFFFFFF", INT32_MAX},
      {"2147483647", INT32_MAX},
      {"-2147483648", INT32_MIN},
      {"2147483648", std::nullopt},
      {"-2147483649", std::nullopt},
      {"99999999999999999999", std::nullopt},
      {"$80000000", std::nullopt},
      {"$", std::nullopt},
      {"$g", std::nullopt},
      {"-$1", std::nullopt},
      {"0x10", std::nullopt},
      {"fast", std::nullopt},
      {"25x", std::nullopt},
      {"25 ", std::nullopt},
      {"2 5", std::nullopt},
      {"1.0", std::nullopt},
      {"", std::nullopt},
      {"-", std::nullopt},
      {"+", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(ParseIniInteger(c.Text), c.Expected) << c.Text;
  // The smallest value has no positive counterpart in 32 bits, so a formatter that negates first
  // and then adds the '-' would overflow here.
  EXPECT_EQ(FormatIniInteger(INT32_MIN), "-2147483648");
}

TEST(IniValues, BooleanForm) {
  for (const char* word : {"TRUE", "true", "Yes", "on", "1"}) {
    EXPECT_EQ(ParseIniBool(word), true) << word;
  }
  for (const char* word : {"FALSE", "false", "no", "Off", "0"}) {
    EXPECT_EQ(ParseIniBool(word), false) << word;
  }
  // The whole text must be one of the words, so a number other than a plain 1 or 0, or a word with
  // more after it, is neither true nor false.
  for (const char* word : {"maybe", "2", "-1", "T", "", "yes please", "01"}) {
    EXPECT_EQ(ParseIniBool(word), std::nullopt) << word;
  }
  // STREQ compares the characters; EXPECT_EQ on two char pointers would compare addresses.
  EXPECT_STREQ(FormatIniBool(true), "True");
  EXPECT_STREQ(FormatIniBool(false), "False");
}

TEST(IniValues, FloatFormReadsOnlyTheGivenSeparator) {
  // Digits may be missing on one side of the separator but not on both, and an E needs digits
  // after it. 1E400 is well formed but larger than a double can hold, so it is refused and does
  // not become infinity.
  const struct {
    const char* Text;
    char Separator;
    std::optional<double> Expected;
  } cases[] = {
      {"1.5", '.', 1.5},
      {"1,5", '.', std::nullopt},
      {"1,5", ',', 1.5},
      {"1.5", ',', std::nullopt},
      {"2", '.', 2.0},
      {"-0.25", '.', -0.25},
      {"+3", '.', 3.0},
      {" 4", '.', 4.0},
      {"1.", '.', 1.0},
      {".5", '.', 0.5},
      {"1E3", '.', 1000.0},
      {"1e-3", '.', 0.001},
      {"2.5E+2", '.', 250.0},
      {".", '.', std::nullopt},
      {"E5", '.', std::nullopt},
      {"1E", '.', std::nullopt},
      {"1E+", '.', std::nullopt},
      {"1.5 ", '.', std::nullopt},
      {"1 000", '.', std::nullopt},
      {"", '.', std::nullopt},
      {"-", '.', std::nullopt},
      {"inf", '.', std::nullopt},
      {"nan", '.', std::nullopt},
      {"0x1p3", '.', std::nullopt},
      {"1E400", '.', std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ParseIniFloat(c.Text, c.Separator), c.Expected) << c.Text << " with " << c.Separator;
  }
}

TEST(IniValues, FloatGeneralForm) {
  // The form has at most 15 significant digits with trailing zeros dropped, so two thirds ends in
  // a rounded 7. Plain notation is used from 0.0001 up to 15 digits before the point; 0.00001 and
  // 1e15 lie just outside and take an exponent, written without '+' or padding.
  const struct {
    double Value;
    const char* Text;
  } cases[] = {
      {2.0, "2"},
      {1.5, "1.5"},
      {-1.5, "-1.5"},
      {0.0, "0"},
      {0.1, "0.1"},
      {1.0 / 3.0, "0.333333333333333"},
      {2.0 / 3.0, "0.666666666666667"},
      {0.0001, "0.0001"},
      {0.00012345, "0.00012345"},
      {0.00001, "1E-5"},
      {0.000015, "1.5E-5"},
      {123456789012345.0, "123456789012345"},
      {999999999999999.0, "999999999999999"},
      {1e15, "1E15"},
      {9999999999999999.0, "1E16"},  // rounds to 15 digits first
      {1.5e20, "1.5E20"},
      {-2.5e-10, "-2.5E-10"},
      {100.0, "100"},
      {1234.5, "1234.5"},
      {std::numeric_limits<double>::infinity(), "INF"},
      {std::numeric_limits<double>::quiet_NaN(), "NAN"},
  };
  for (const auto& c : cases) EXPECT_EQ(FormatIniFloat(c.Value, '.'), c.Text) << c.Value;
  EXPECT_EQ(FormatIniFloat(1.5, ','), "1,5");
  EXPECT_EQ(FormatIniFloat(2.5e-10, ','), "2,5E-10");
}

TEST(IniValues, FloatsOfFifteenDigitsSurviveWriteAndRead) {
  // None of these has more than 15 significant digits, so the text form loses nothing and reading
  // it gives the identical double. The two extreme values lie just inside the largest and the
  // smallest normal double.
  for (double x : {2.0, 1.5, 0.1, 0.3, 1e-5, 12345.678901234, 1.7976931348623e308,
                   2.2250738585073e-308, -987654321.123456}) {
    for (char separator : {'.', ','}) {
      const std::optional<double> back = ParseIniFloat(FormatIniFloat(x, separator), separator);
      // An empty optional must not be dereferenced on the next line, so this check ends the test.
      ASSERT_TRUE(back.has_value()) << x;
      EXPECT_EQ(*back, x) << FormatIniFloat(x, separator);
    }
  }
}

TEST(IniValues, TheCLibraryLocaleDoesNotChangeTheForms) {
  // Qt sets the global locale from the environment at start-up; the value
  // forms must not follow it. A locale with a decimal comma is used when the
  // machine has one.
  const char* comma = nullptr;
  for (const char* name : {"de_DE.UTF-8", "fr_FR.UTF-8", "ru_RU.UTF-8", "de_DE"}) {
    // setlocale returns null and changes nothing when the machine lacks the locale, so the loop
    // stops at the first name that took effect.
    if (std::setlocale(LC_NUMERIC, name) != nullptr) {
      comma = name;
      break;
    }
  }
  // Skipping here leaves nothing to undo, as no call above succeeded.
  if (comma == nullptr) GTEST_SKIP() << "no locale with a decimal comma here";
  EXPECT_EQ(FormatIniFloat(1.5, '.'), "1.5");
  EXPECT_EQ(ParseIniFloat("1.5", '.'), 1.5);
  EXPECT_EQ(ParseIniFloat("1,5", '.'), std::nullopt);
  std::setlocale(LC_NUMERIC, "C");
}

TEST(IniValues, UserDecimalSeparatorFollowsTheEnvironmentNotTheGlobalLocale) {
  const char* saved = std::getenv("LC_ALL");
  // Copied before the first setenv, which may invalidate the pointer that getenv returned.
  const std::string restore = saved != nullptr ? saved : "";
  ::setenv("LC_ALL", "C", 1);
  EXPECT_EQ(UserDecimalSeparator(), '.');
  ::setenv("LC_ALL", "xx_NOWHERE.UTF-8", 1);  // unknown: the point
  EXPECT_EQ(UserDecimalSeparator(), '.');
  // Unset and empty are different states of a variable, so one that was not set is removed again
  // and not left as "".
  if (saved != nullptr) {
    ::setenv("LC_ALL", restore.c_str(), 1);
  } else {
    ::unsetenv("LC_ALL");
  }
}

TEST(IniValues, CutKeepsWholeDoubleByteCharacters) {
  EXPECT_EQ(CutIniValue(std::string(300, 'a')), std::string(255, 'a'));
  EXPECT_EQ(CutIniValue(std::string(255, 'a')).size(), 255u);
  // 127 two-byte characters are 254 bytes; the 128th would straddle byte 255.
  // Their trail byte 0x9F is also a lead byte value: only a scan from the
  // start tells them apart.
  std::string japanese;
  for (int i = 0; i < 150; ++i) japanese += "\x82\x9f";
  EXPECT_EQ(CutIniValue(japanese), japanese.substr(0, 254));
  // The single byte in front shifts the pairs: 1 + 127 * 2 is exactly 255, so this time the cut
  // falls between two characters and the full length is used.
  const std::string mixed = "a" + japanese;
  EXPECT_EQ(CutIniValue(mixed), mixed.substr(0, 255));
  // Half-width katakana (0xA1..0xDF) is one byte.
  EXPECT_EQ(CutIniValue(std::string(300, '\xB1')).size(), 255u);
}

}  // namespace
