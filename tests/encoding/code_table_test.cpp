/*
 * Checks the global table that holds 16 element codes per character, first as ResetCodeTable
 * leaves it, then after SetCharCode has rewritten an entry. SetCharCode changes the table in
 * place, so each test resets it first and does not depend on the order of the tests. Expected
 * entries come from Morse or are spelled out code by code.
 */
#include "encoding/code_table.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace {

std::vector<int> Codes(std::uint8_t c) {
  // The entry up to and including its last code that is not 255.
  const CodeEntry& e = CodeTable[c];
  // Stays -1 when all 16 codes are 255, which gives an empty vector; the table test takes that as
  // an undefined character.
  int last = -1;
  for (int i = 0; i < 16; ++i)
    if (e[i] != 255) last = i;
  return std::vector<int>(e.begin(), e.begin() + last + 1);
}

// Normal form of a dot-dash pattern.
std::vector<int> Morse(const std::string& pattern) {
  std::vector<int> codes;
  for (char element : pattern) {
    codes.push_back(element == '.' ? 1 : 3);
    codes.push_back(0);
  }
  // The gap after the last element becomes 2 and 9 ends the entry: ".-" goes from 1, 0, 3, 0 to 1,
  // 0, 3, 2, 9. The pattern must not be empty, since back() needs an element.
  codes.back() = 2;
  codes.push_back(9);
  return codes;
}

TEST(CodeTable, BuiltInEntriesExactly) {
  ResetCodeTable();
  // 'E', 'I', 'M' and 'N' depart from the normal form: 'M' has 3, 0, 3, 0, 2, 9 where Morse("--")
  // would give 3, 0, 3, 2, 9.
  const std::map<int, std::vector<int>> expected = {
      {'A', Morse(".-")},
      {'B', Morse("-...")},
      {'C', Morse("-.-.")},
      {'D', Morse("-..")},
      {'E', {1, 14, 9}},
      {'F', Morse("..-.")},
      {'G', Morse("--.")},
      {'H', Morse("....")},
      {'I', {1, 0, 1, 0, 14, 9}},
      {'J', Morse(".---")},
      {'K', Morse("-.-")},
      {'L', Morse(".-..")},
      {'M', {3, 0, 3, 0, 2, 9}},
      {'N', {3, 0, 1, 0, 2, 9}},
      {'O', Morse("---")},
      {'P', Morse(".--.")},
      {'Q', Morse("--.-")},
      {'R', Morse(".-.")},
      {'S', Morse("...")},
      {'T', Morse("-")},
      {'U', Morse("..-")},
      {'V', Morse("...-")},
      {'W', Morse(".--")},
      {'X', Morse("-..-")},
      {'Y', Morse("-.--")},
      {'Z', Morse("--..")},
      {'0', Morse("-----")},
      {'1', Morse(".----")},
      {'2', Morse("..---")},
      {'3', Morse("...--")},
      {'4', Morse("....-")},
      {'5', Morse(".....")},
      {'6', Morse("-....")},
      {'7', Morse("--...")},
      {'8', Morse("---..")},
      {'9', Morse("----.")},
      {'-', {3, 0, 1, 0, 1, 0, 1, 0, 3, 2, 9}},
      {'/', {3, 0, 1, 0, 1, 0, 3, 0, 1, 2, 9}},
      {'=', {3, 0, 1, 0, 1, 0, 1, 0, 3, 2, 9}},
      {'?', {1, 0, 1, 0, 3, 0, 3, 0, 1, 0, 1, 2, 9}},
      {'a', {1, 0, 3, 0, 1, 0, 3, 0, 1, 2, 9}},
      {'b', {3, 0, 1, 0, 1, 0, 1, 0, 3, 0, 1, 0, 3, 2, 9}},
      {'k', {3, 0, 1, 0, 3, 0, 3, 0, 1, 2, 9}},
      {'s', {1, 0, 1, 0, 1, 0, 3, 0, 1, 0, 3, 2, 9}},
      {'~', {3, 0, 1, 0, 1, 0, 1, 0, 3, 0, 1, 0, 3, 2, 9}},
      {' ', {0, 2, 9}},
      {'_', {0, 9}},
      {'p', {1, 0, 9}},
      {'q', {3, 0, 9}},
      {'(', {16, 85, 9}},
      {')', {31, 9}},
      {'@', {221, 204}},
      {'<', {176, 177, 178, 221, 193}},
      {'|', {209, 193}},
      {'#', {187}},
      {'^', {153, 9}},
      {']', {4, 5, 9}},
      {'*', {9}},
      {':', {9}},
      {'u', {65, 9}},
      {128, {65, 9}},
      {129, {66, 9}},
      {'%', std::vector<int>(16, 238)},
      {'{', std::vector<int>(16, 20)},
  };
  // A map drops a repeated key silently, so the count catches a character listed twice.
  ASSERT_EQ(expected.size(), 64u);
  for (int c = 0; c < 256; ++c) {
    const auto it = expected.find(c);
    if (it == expected.end()) {
      EXPECT_TRUE(Codes(static_cast<std::uint8_t>(c)).empty())
          << "character " << c << " is defined";
    } else {
      EXPECT_EQ(Codes(static_cast<std::uint8_t>(c)), it->second) << "character " << c;
    }
  }
}

struct PatternCase {
  const char* Name;
  std::string Pattern;
  std::vector<int> Entry;  // all 16 positions
};
void PrintTo(const PatternCase& c, std::ostream* os) {
  *os << c.Name;
}

class SetCharCodeLengths : public ::testing::TestWithParam<PatternCase> {};

TEST_P(SetCharCodeLengths, WritesTheEntryAndNothingElse) {
  ResetCodeTable();
  // A copy taken before the write; a pattern that ran past its 16 codes would show up in this next
  // entry.
  const CodeEntry before = CodeTable['.' + 1];
  SetCharCode('.', GetParam().Pattern);
  EXPECT_EQ(std::vector<int>(CodeTable['.'].begin(), CodeTable['.'].end()), GetParam().Entry);
  EXPECT_EQ(CodeTable['.' + 1], before);
}

constexpr int X = 255;
// An element takes two codes and the end mark one more: seven elements fill 15 positions, eight
// fill all 16 and leave no room for the 9, and a ninth is dropped, so the entry ends in 0.
INSTANTIATE_TEST_SUITE_P(
    Patterns, SetCharCodeLengths,
    ::testing::Values(
        PatternCase{"Empty", "", {9, X, X, X, X, X, X, X, X, X, X, X, X, X, X, X}},
        PatternCase{"One", "-", {3, 2, 9, X, X, X, X, X, X, X, X, X, X, X, X, X}},
        PatternCase{"Seven", "._._._.", {1, 0, 3, 0, 1, 0, 3, 0, 1, 0, 3, 0, 1, 2, 9, X}},
        PatternCase{"Eight", "........", {1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 2}},
        PatternCase{"Nine", ".........", {1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0}},
        PatternCase{"KatakanaDot", "\xA5*", {1, 0, 1, 2, 9, X, X, X, X, X, X, X, X, X, X, X}},
        // A byte that is neither dit nor dah keeps that element's old code.
        PatternCase{"OtherByte", ".x-", {1, 0, X, 0, 3, 2, 9, X, X, X, X, X, X, X, X, X}}),
    [](const auto& test) { return test.param.Name; });

TEST(SetCharCode, RedefiningKeepsOldCodesBehindTheNewEnd) {
  ResetCodeTable();
  // Only positions 0 to 4 are written; from position 5 on the codes of the built-in '~' remain,
  // including its own 9.
  SetCharCode('~', ".-");
  const std::vector<int> entry(CodeTable['~'].begin(), CodeTable['~'].end());
  EXPECT_EQ(entry, (std::vector<int>{1, 0, 3, 2, 9, 0, 1, 0, 3, 0, 1, 0, 3, 2, 9, 255}));
}

}  // namespace
