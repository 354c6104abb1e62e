// The tool's failures and warnings: a failure is one line and exit status 2
// with no output file created or changed; a warning names the character and
// where it stands.
#include <gtest/gtest.h>

#include <fstream>

#include "render_fixture.h"

namespace {

struct ErrorCase {
  const char* Name;
  std::vector<std::string> Args;
  std::string Message;  // a part of the one line
};

class Errors : public RenderTest, public ::testing::WithParamInterface<ErrorCase> {};

std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST_P(Errors, OneLineStatusTwoAndNothingWritten) {
  {
    std::ofstream(PathOf("old.wav")) << "old audio";
    std::ofstream(PathOf("old.csv")) << "old edges";
    std::ofstream(PathOf("file")) << "a file, not a folder";
  }
  std::vector<std::string> args = {"-o", PathOf("old.wav"), "--edges", PathOf("old.csv")};
  for (std::string a : GetParam().Args) {
    if (a.rfind("DIR/", 0) == 0) a = PathOf(a.substr(4));
    args.push_back(a);
  }
  const RenderRun r = Run(args);
  EXPECT_EQ(r.Status, 2);
  EXPECT_EQ(r.Err.rfind("tavok-render: ", 0), 0u) << r.Err;
  EXPECT_EQ(std::count(r.Err.begin(), r.Err.end(), '\n'), 1) << r.Err;
  EXPECT_NE(r.Err.find(GetParam().Message), std::string::npos) << r.Err;
  EXPECT_EQ(Files(), (std::vector<std::string>{"file", "old.csv", "old.wav"}));
  EXPECT_EQ(Slurp(PathOf("old.wav")), "old audio");
  EXPECT_EQ(Slurp(PathOf("old.csv")), "old edges");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Errors,
    ::testing::Values(
        ErrorCase{"UnknownOption", {"--nope", "A"}, "unknown option --nope"},
        ErrorCase{
            "SpeedOutOfRange", {"--wpm", "61", "A"}, "--wpm takes a whole number from 1 to 60"},
        ErrorCase{"NotANumber", {"--weight=x", "A"}, "not \"x\""},
        ErrorCase{"MissingValue", {"A", "--loop-max"}, "--loop-max needs a value"},
        ErrorCase{"FlagWithValue", {"--cq=1", "A"}, "--cq takes no value"},
        ErrorCase{"TwoTexts", {"CQ", "DE"}, "more than one TEXT"},
        ErrorCase{"Unencodable",
                  {"CQ \xE2\x82\xAC"},
                  "line 1, column 4: \"\xE2\x82\xAC\" (U+20AC) has no Shift-JIS (CP932) form"},
        ErrorCase{"UnencodableOnLineTwo", {"CQ\nDE \xF0\x9F\x98\x80"}, "line 2, column 4"},
        ErrorCase{"InvalidUtf8", {"CQ \xFF"}, "invalid UTF-8: byte 0xFF"},
        ErrorCase{"UnencodableCallSign", {"--call", "\xE2\x82\xAC", "$C"}, "--call: \""},
        ErrorCase{"MissingCodeTable", {"--codes", "DIR/none.cod", "A"}, "none.cod"},
        ErrorCase{"UnwritableAudio", {"-o", "DIR/file/a.wav", "A"}, "Not a directory"},
        ErrorCase{"UnwritableEdges", {"--edges", "DIR/none/e.csv", "A"}, "No such file"},
        ErrorCase{"UnknownAudioFormat", {"-o", "DIR/a.mp3", "A"}, "unknown audio format"},
        ErrorCase{"CqTooLong", {"--cq", std::string(255, 'E')}, "a CQ call holds at most 254"},
        ErrorCase{"CqTooLongWithPtt",
                  {"--cq", "--ptt", std::string(251, 'E')},
                  "at most 250 with --ptt"}),
    [](const auto& test) { return test.param.Name; });

TEST_F(RenderTest, LongestCqTextsAreSentWithTheirLoop) {
  for (const bool ptt : {false, true}) {
    std::vector<std::string> args = {"--cq", "--loop-max", "2", "--wpm", "60"};
    if (ptt) args.push_back("--ptt");
    args.push_back(std::string(ptt ? 250 : 254, 'E'));
    const auto edges = Edges(args);
    EXPECT_EQ(LineEdges(edges, "key").size(), 2u * 2 * (ptt ? 250 : 254)) << ptt;
  }
}

TEST_F(RenderTest, HelpGoesToStandardOutput) {
  const RenderRun r = Run({"--help"});
  EXPECT_EQ(r.Status, 0);
  EXPECT_NE(r.Out.find("--max-seconds S"), std::string::npos);
  EXPECT_EQ(r.Err, "");
}

struct WarningCase {
  const char* Name;
  std::vector<std::string> Args;
  std::string Sent;     // what the key line says
  std::string Warning;  // the whole of standard error
};

class Warnings : public RenderTest, public ::testing::WithParamInterface<WarningCase> {};

TEST_P(Warnings, NameTheCharacterWhereItStands) {
  std::vector<std::string> args = {"--edges", PathOf("e.csv")};
  args.insert(args.end(), GetParam().Args.begin(), GetParam().Args.end());
  const RenderRun r = Run(args);
  EXPECT_EQ(r.Status, 0);
  EXPECT_EQ(r.Err, "tavok-render: warning: " + GetParam().Warning + "\n");
  EXPECT_EQ(DecodeMorse(ReadEdges(PathOf("e.csv"))), GetParam().Sent);
}

std::string Ended(const std::string& where) {
  return "the keyer ended the text at " + where + ", a character without a code";
}
std::string Stopped(const std::string& where) {
  return "the keyer stopped at " + where + "; the text behind it was not sent";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Warnings,
    ::testing::Values(
        WarningCase{"FullStop", {"AB.CD"}, "AB", Ended("\".\" (line 1, column 3)")},
        WarningCase{"LowerCase", {"CQ de K"}, "CQ", Ended("\"d\" (line 1, column 4)")},
        WarningCase{"SecondLine", {"CQ\nA.B"}, "CQ A", Ended("\".\" (line 2, column 2)")},
        WarningCase{
            "BehindProsign", {"--call", "X", "[AR]."}, "a", Ended("\".\" (line 1, column 5)")},
        WarningCase{
            "BehindCallSign", {"--call", "JA1", "$C ."}, "JA1", Ended("\".\" (line 1, column 4)")},
        WarningCase{
            "InCallSign", {"--call", "ja1", "DE $C"}, "DE", Ended("\"j\" (line 1, column 5)")},
        WarningCase{"DollarWithoutCall", {"DE $C"}, "DE", Ended("\"$\" (line 1, column 4)")},
        WarningCase{"BehindEscape", {"E\\+3."}, "E", Ended("\".\" (line 1, column 5)")},
        WarningCase{
            "DoubleByte", {"CQ\xE3\x82\xA2"}, "CQ", Ended("\"\xE3\x82\xA2\" (line 1, column 3)")},
        WarningCase{"InCq", {"--cq", "CQ,"}, "CQ", Ended("\",\" (line 1, column 3)")},
        WarningCase{"Halt", {"AB#CD"}, "AB", Stopped("\"#\" (line 1, column 3)")},
        WarningCase{"Stop", {"AB^CD"}, "AB", Stopped("\"^\" (line 1, column 3)")}),
    [](const auto& test) { return test.param.Name; });

// A command character that stops the keyer at the very end loses nothing.
TEST_F(RenderTest, StopAtTheEndNeedsNoWarning) {
  const RenderRun r = Run({"--edges", PathOf("e.csv"), "AB#"});
  EXPECT_EQ(r.Status, 0);
  EXPECT_EQ(r.Err, "");
  EXPECT_EQ(DecodeMorse(ReadEdges(PathOf("e.csv"))), "AB");
}

}  // namespace
