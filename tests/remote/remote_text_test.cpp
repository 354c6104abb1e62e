/*
 * Translates client text into the characters to be keyed and checks the echo split off from it.
 * What may be keyed depends on the global CodeTable, so each table-driven case resets it first,
 * and the last test alters it to see the translation follow.
 */
#include "remote/remote_text.h"

#include <gtest/gtest.h>

#include "encoding/text_preparation.h"

namespace {

// Two characters because each sign is one step: "++" must yield two.
const std::string Up(2, static_cast<char>(SpeedUpChar));
const std::string Down(2, static_cast<char>(SpeedDownChar));

// Echo is separate from EchoText because a lone "^" asks for an echo that is empty.
struct TextCase {
  const char* Name;
  std::string In, Keys;
  bool Echo = false;
  std::string EchoText = "";
};
void PrintTo(const TextCase& c, std::ostream* os) {
  *os << c.Name;
}

class Translate : public ::testing::TestWithParam<TextCase> {
 protected:
  void SetUp() override { ResetCodeTable(); }
};

TEST_P(Translate, OntoTheBuiltInTable) {
  const TextCase& c = GetParam();
  const RemoteText t = TranslateRemoteText(c.In, AlphabetOf(CodeTable));
  EXPECT_EQ(t.Keys, c.Keys);
  EXPECT_EQ(t.Echo, c.Echo);
  EXPECT_EQ(t.EchoText, c.EchoText);
}

// Case matters in Keys: letters come out as capitals because lower-case ones such as "ask" stand
// for prosigns. A "~" takes effect after the next character, so "ab~cd" gives "ABC__D", and at the
// end it vanishes. The echo keeps the client's own case and speed signs.
INSTANTIATE_TEST_SUITE_P(
    Cases, Translate,
    ::testing::Values(TextCase{"LowerCaseLetters", "cq de dl1abc", "CQ DE DL1ABC"},
                      TextCase{"EitherCase", "Ja1AbC/p?", "JA1ABC/P?"},
                      TextCase{"SpeedSteps", "qrz de pa0rct ++test--",
                               "QRZ DE PA0RCT " + Up + Up + "TEST" + Down + Down},
                      TextCase{"HalfSpaceAfterTheNextCharacter", "ab~cd", "ABC__D"},
                      TextCase{"HalfSpaceAtTheEnd", "ab~", "AB"},
                      TextCase{"Prosigns", "*<(>=", "ask~="},
                      TextCase{"CommandCharactersDropped", "a@b#c|d)e%f{g]h:i\\j", "ABCDEFGHIJ"},
                      TextCase{"UndefinedDropped", "a.b,c!d&e'f\"g;h$i", "ABCDEFGHI"},
                      TextCase{"Echo", "test^", "TEST", true, "test"},
                      TextCase{"EchoCutsTheRest", "te+st^junk^", "TE" + Up + "ST", true, "te+st"},
                      TextCase{"EchoOfNothing", "^", "", true, ""}),
    [](const auto& test) { return test.param.Name; });

TEST(Alphabet, FollowsTheCodeTable) {
  ResetCodeTable();
  SetCharCode('.', ".-.-.-");  // a code-table file defining the full stop
  SetCharCode('_', "..--.-");  // and the underscore, which was the pause
  const RemoteAlphabet a = AlphabetOf(CodeTable);
  EXPECT_TRUE(a.Morse['.']);
  EXPECT_TRUE(a.Morse[' ']);
  EXPECT_FALSE(a.Morse['^']);  // the stop code
  EXPECT_FALSE(a.Morse[':']);  // keys nothing
  EXPECT_EQ(a.Pause, 0);
  EXPECT_EQ(TranslateRemoteText("a.b~c_", a).Keys, "A.BC_");  // no pause to make a half space
  // Puts the shared table back for whatever test runs next.
  ResetCodeTable();
}

}  // namespace
