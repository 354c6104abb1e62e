// The tool's failures and warnings: a failure is one line and exit status 2
// with no output file created or changed; a warning names the character and
// where it stands.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/render_tool.h"
#include "render_fixture.h"

namespace {

// Drives the tool with bad, borderline and oversized input, then checks the exit status, both
// output streams and the files left in the test's own folder. Tables of cases feed the
// parameterised tests, which hand their arguments to the fixture's Run or Edges. Edges itself
// fails on a nonzero status or on any text on standard error, so tests that expect a failure or a
// warning call Run and read the CSV themselves. The tables are built before SetUp has made a
// folder, so they cannot hold full paths into it.
struct ErrorCase {
  const char* Name;
  std::vector<std::string> Args;
  std::string Message;  // a part of the one line
};

class Errors : public RenderTest, public ::testing::WithParamInterface<ErrorCase> {};

// Binary mode keeps the bytes as they are on disk. A file that cannot be opened yields an empty
// string, so a deleted file shows up as a mismatch with its old text.
std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST_P(Errors, OneLineStatusTwoAndNothingWritten) {
  {
    // Each temporary stream closes at the end of its statement, so the old contents are on disk
    // before the tool starts.
    std::ofstream(PathOf("old.wav")) << "old audio";
    std::ofstream(PathOf("old.csv")) << "old edges";
    std::ofstream(PathOf("file")) << "a file, not a folder";
  }
  // Good output paths come first and the case's own arguments after them. A case with a second -o
  // or --edges, such as UnwritableAudio, relies on the later one being used.
  std::vector<std::string> args = {"-o", PathOf("old.wav"), "--edges", PathOf("old.csv")};
  for (std::string a : GetParam().Args) {
    // Puts the real folder in place of the marker: "DIR/none.cod" loses its four leading
    // characters and becomes PathOf("none.cod").
    if (a.rfind("DIR/", 0) == 0) a = PathOf(a.substr(4));
    args.push_back(a);
  }
  const RenderRun r = Run(args);
  EXPECT_EQ(r.Status, 2);
  EXPECT_EQ(r.Err.rfind("tavok-render: ", 0), 0u) << r.Err;
  EXPECT_EQ(std::count(r.Err.begin(), r.Err.end(), '\n'), 1) << r.Err;
  EXPECT_NE(r.Err.find(GetParam().Message), std::string::npos) << r.Err;
  // The list is in sorted order, as Files returns it, and catches any stray output.
  // UnwritableEdges is the telling case for the contents below: its audio path is good and only
  // the edge path fails, yet old.wav must keep its old bytes.
  EXPECT_EQ(Files(), (std::vector<std::string>{"file", "old.csv", "old.wav"}));
  EXPECT_EQ(Slurp(PathOf("old.wav")), "old audio");
  EXPECT_EQ(Slurp(PathOf("old.csv")), "old edges");
}

// Numeric cases sit one step outside their limit: 61 against 60, 7999 against 8000, 255 characters
// against 254, and 251 against 250 with --ptt. The rate 96000 lies within the general range and is
// refused only because of the MP3 name. Columns count characters from 1, so the euro sign in "CQ
// \xE2\x82\xAC" is at column 4. Each Name becomes part of a test name, so it must be unique and
// free of spaces and punctuation.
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
        ErrorCase{"UnknownAudioFormat", {"-o", "DIR/a.mp4", "A"}, "unknown audio format"},
        ErrorCase{"RateOutOfRange",
                  {"--rate", "7999", "A"},
                  "--rate takes a whole number from 8000 to 192000"},
        ErrorCase{"RateMp3CannotHold",
                  {"-o", "DIR/a.mp3", "--rate", "96000", "A"},
                  "MP3 holds only the sample rates 8000, 11025,"},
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
    // E is a single dit, hence two key edges. Two passes of 254 characters give 2 * 2 * 254 = 1016
    // edges, and 1000 with PTT, so a single lost character would show.
    EXPECT_EQ(LineEdges(edges, "key").size(), 2u * 2 * (ptt ? 250 : 254)) << ptt;
  }
}

// What the command line alone decides: the exit status, and which stream
// says so.
struct CommandLineCase {
  const char* Name;
  std::vector<std::string> Args;
  int Status;
  std::string Out;  // a part of standard output ("" when it must be empty)
  std::string Err;  // a part of standard error ("" when it must be empty)
};

class CommandLine : public RenderTest, public ::testing::WithParamInterface<CommandLineCase> {};

TEST_P(CommandLine, ExitStatusAndMessage) {
  const CommandLineCase& c = GetParam();
  // Standard input holds a text, so the cases without a TEXT argument do not fail for want of one.
  const RenderRun r = Run(c.Args, "CQ");
  EXPECT_EQ(r.Status, c.Status);
  // Searching for an empty string succeeds in any output, so the find checks below cannot prove a
  // stream empty; that needs its own comparison.
  if (c.Out.empty()) {
    EXPECT_EQ(r.Out, "");
  }
  if (c.Err.empty()) {
    EXPECT_EQ(r.Err, "");
  }
  EXPECT_NE(r.Out.find(c.Out), std::string::npos) << r.Out;
  EXPECT_NE(r.Err.find(c.Err), std::string::npos) << r.Err;
  EXPECT_TRUE(Files().empty());
}

// ABadValueBeatsHelp fixes the precedence: the bad --wpm value gives status 2 and leaves standard
// output empty, although --help follows it.
INSTANTIATE_TEST_SUITE_P(
    Cases, CommandLine,
    ::testing::Values(
        CommandLineCase{"Version", {"--version"}, 0, "tavok-render " TAVOK_VERSION "\n", ""},
        CommandLineCase{"Help", {"-h"}, 0, "--rate HZ", ""},
        CommandLineCase{"ABadValueBeatsHelp", {"--wpm", "61", "--help"}, 2, "", "--wpm"},
        CommandLineCase{"UnknownOption", {"--verbose"}, 2, "", "unknown option --verbose"},
        CommandLineCase{
            "NothingToWrite", {"CQ"}, 2, "", "nothing to write: give -o FILE or --edges FILE"},
        CommandLineCase{
            "NothingToWriteFromStandardInput", {"--wpm", "20"}, 2, "", "nothing to write"}),
    [](const auto& test) { return test.param.Name; });

// Standard input, a paddle script and a code-table file are read up to
// 16 MiB each; more is refused before anything is keyed.
class InputBound : public RenderTest {
 protected:
  // A file of size bytes: head, then padding.
  std::string Write(const std::string& name, const std::string& head, std::size_t size,
                    char padding) {
    std::ofstream f(PathOf(name), std::ios::binary);
    // The size must be at least the length of head, because the unsigned subtraction would
    // otherwise wrap to a huge count. The stream closes on return, so the caller can pass the path
    // straight to the tool.
    f << head << std::string(size - head.size(), padding);
    return PathOf(name);
  }
  // Compares the whole message, with named as the tool's description of the input. Callers must
  // direct --edges to e.csv, or the last check proves nothing.
  void ExpectRefused(const RenderRun& r, const std::string& named) {
    EXPECT_EQ(r.Status, 2);
    EXPECT_EQ(r.Err,
              "tavok-render: " + named +
                  " holds more than 16 MiB, the most tavok-render reads: give a shorter one\n");
    EXPECT_FALSE(std::filesystem::exists(PathOf("e.csv")));
  }
  static constexpr std::size_t Limit = 16u << 20;
};

TEST_F(InputBound, StandardInputOfDevZeroIsRefused) {
  // This device never runs out, so the test ends only if the tool stops reading by itself.
  // RunRender is called directly because Run takes standard input as a finished string.
  std::ifstream zero("/dev/zero", std::ios::binary);
  std::ostringstream out, err;
  const int status = RunRender({"--edges", PathOf("e.csv")}, zero, out, err);
  ExpectRefused({status, out.str(), err.str()}, "standard input");
}

TEST_F(InputBound, FilesOverTheBoundAreRefused) {
  // One byte over the limit is the smallest size to be refused. The padding extends a # comment
  // line, so the length is the only thing wrong with the script.
  const std::string script = Write("paddle.txt", "0 dit\n#", Limit + 1, '#');
  ExpectRefused(Run({"--edges", PathOf("e.csv"), "--paddle", script}),
                "the paddle script \"" + script + "\"");
  const std::string codes = Write("TAVOK.COD", "title\r\n", Limit + 1, ' ');
  ExpectRefused(Run({"--edges", PathOf("e.csv"), "--codes", codes, "E"}),
                "the code-table file \"" + codes + "\"");
}

// At the bound a file is read; a code-table file ends at byte 26 (Ctrl-Z),
// and what follows it is neither read nor counted.
TEST_F(InputBound, FilesUpToTheBoundOrTheirEndAreRead) {
  // The table gives E the code of A, so decoding "A" proves that the file was read and applied,
  // not merely accepted.
  const std::string codes = Write("TAVOK.COD", "title\r\nE .-\r\n", Limit, ' ');
  EXPECT_EQ(DecodeMorse(Edges({"--codes", codes, "E"})), "A");
  // The file is 100 bytes over the limit, but its Ctrl-Z comes right after the E line, far below
  // it.
  const std::string ended = Write("ENDED.COD", "title\r\nE .-\r\n\x1A", Limit + 100, ' ');
  EXPECT_EQ(DecodeMorse(Edges({"--codes", ended, "E"})), "A");
  const std::string script = Write("paddle.txt", "0 dit\n40 none\n#", Limit, '#');
  EXPECT_EQ(DecodeMorse(Edges({"--paddle", script})), "E");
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
  // Comparing all of standard error also rules out a second warning.
  EXPECT_EQ(r.Err, "tavok-render: warning: " + GetParam().Warning + "\n");
  EXPECT_EQ(DecodeMorse(ReadEdges(PathOf("e.csv"))), GetParam().Sent);
}

// Ended, Looped and Stopped build the three wordings, for a character without a code, a loop that
// has run out and a stop command. Each takes the quoted character with its position.
std::string Ended(const std::string& where) {
  return "the keyer ended the text at " + where + ", a character without a code";
}
std::string Looped(const std::string& where) {
  return "the keyer ended the text after the last pass of the loop at " + where +
         "; the text behind it was not sent";
}
std::string Stopped(const std::string& where) {
  return "the keyer stopped at " + where + "; the text behind it was not sent";
}

// Positions refer to the text as typed, not as sent: in "$C ." the full stop is at column 4,
// though JA1 takes up three characters on the air. Prosign brackets and escapes count in full, so
// the full stop in "[AR]." is at column 5. With --loop-max 1 the typed "AB@CD" goes out twice,
// while the CQ text needs --loop-max 2 for two passes.
INSTANTIATE_TEST_SUITE_P(
    Cases, Warnings,
    ::testing::Values(
        WarningCase{"FullStop", {"AB.CD"}, "AB", Ended("\".\" (line 1, column 3)")},
        WarningCase{
            "LowerCaseExact", {"--exact", "CQ de K"}, "CQ", Ended("\"d\" (line 1, column 4)")},
        WarningCase{"LowerCaseFolded", {"cd.e"}, "CD", Ended("\".\" (line 1, column 3)")},
        WarningCase{"TrailByteNotFolded",
                    {"CQ\xE3\x83\x82"},  // U+30C2, CP932 0x83 0x61: its trail byte is an 'a'
                    "CQ",
                    Ended("\"\xE3\x83\x82\" (line 1, column 3)")},
        WarningCase{"SecondLine", {"CQ\nA.B"}, "CQ A", Ended("\".\" (line 2, column 2)")},
        WarningCase{
            "BehindProsign", {"--call", "X", "[AR]."}, "a", Ended("\".\" (line 1, column 5)")},
        WarningCase{
            "BehindCallSign", {"--call", "JA1", "$C ."}, "JA1", Ended("\".\" (line 1, column 4)")},
        WarningCase{"InCallSign",
                    {"--exact", "--call", "ja1", "DE $C"},
                    "DE",
                    Ended("\"j\" (line 1, column 5)")},
        WarningCase{"DollarWithoutCall", {"DE $C"}, "DE", Ended("\"$\" (line 1, column 4)")},
        WarningCase{"BehindEscape", {"E\\+3."}, "E", Ended("\".\" (line 1, column 5)")},
        WarningCase{
            "DoubleByte", {"CQ\xE3\x82\xA2"}, "CQ", Ended("\"\xE3\x82\xA2\" (line 1, column 3)")},
        WarningCase{"InCq", {"--cq", "CQ,"}, "CQ", Ended("\",\" (line 1, column 3)")},
        WarningCase{"FirstCharacter", {".AB"}, "", Ended("\".\" (line 1, column 1)")},
        WarningCase{"FirstCharacterInCq", {"--cq", ".AB"}, "", Ended("\".\" (line 1, column 1)")},
        WarningCase{"LoopInTypedText",
                    {"--loop-max", "1", "--loop-interval", "0.1", "AB@CD"},
                    "AB AB",
                    Looped("\"@\" (line 1, column 3)")},
        WarningCase{"LoopInCqText",
                    {"--cq", "--loop-max", "2", "--loop-interval", "0.1", "CQ@DE"},
                    "CQ CQ",
                    Looped("\"@\" (line 1, column 3)")},
        WarningCase{"Halt", {"AB#CD"}, "AB", Stopped("\"#\" (line 1, column 3)")},
        WarningCase{"Stop", {"AB^CD"}, "AB", Stopped("\"^\" (line 1, column 3)")}),
    [](const auto& test) { return test.param.Name; });

// A text that ends at once ends the run at once: at rest on the tick that
// read its first code, never left to run on in silence to --max-seconds.
TEST_F(RenderTest, AnUndefinedFirstCharacterEndsTheRunAtOnce) {
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"."}, std::vector<std::string>{"--cq", "--ptt", ">30E"}}) {
    std::vector<std::string> all = {"-o", PathOf("a.wav")};
    all.insert(all.end(), args.begin(), args.end());
    const RenderRun r = Run(all);
    EXPECT_EQ(r.Status, 0);
    // Standard error need not be empty here, since an undefined character earns a warning of its
    // own; only the time-limit warning is ruled out.
    EXPECT_EQ(r.Err.find("--max-seconds"), std::string::npos) << r.Err;
    // At 48 samples per millisecond this allows 80 ms of audio, 3840 samples.
    EXPECT_LE(ReadAudio(PathOf("a.wav")).Samples.size(), 48u * 80) << args.back();
  }
}

// A loop or a stop with nothing of the text behind it loses nothing: the
// loops the tool adds (the CQ call's '@', the PTT wrap's ')') are no text.
struct QuietCase {
  const char* Name;
  std::vector<std::string> Args;
  std::string Sent;
};

class QuietEndings : public RenderTest, public ::testing::WithParamInterface<QuietCase> {};

TEST_P(QuietEndings, NeedNoWarning) {
  std::vector<std::string> args = {"--loop-max", "2", "--loop-interval", "0.1"};
  args.insert(args.end(), GetParam().Args.begin(), GetParam().Args.end());
  // The missing warning is checked inside Edges, which expects standard error to be empty.
  EXPECT_EQ(DecodeMorse(Edges(args)), GetParam().Sent);
}

// With --loop-max 2 a typed loop sends the text once and repeats it twice, giving three passes,
// whereas a CQ call makes two in all.
INSTANTIATE_TEST_SUITE_P(
    Cases, QuietEndings,
    ::testing::Values(QuietCase{"LoopAtTheEnd", {"AB@"}, "AB AB AB"},
                      QuietCase{"LoopAtTheEndWithPtt", {"--ptt", "AB@"}, "AB AB AB"},
                      QuietCase{"CqLoopAtTheEnd", {"--cq", "--ptt", "CQ@"}, "CQ CQ"},
                      QuietCase{"HaltAtTheEndWithPtt", {"--ptt", "AB#"}, "AB"},
                      QuietCase{"CqHaltAtTheEnd", {"--cq", "AB#"}, "AB"}),
    [](const auto& test) { return test.param.Name; });

// A command character that stops the keyer at the very end loses nothing.
TEST_F(RenderTest, StopAtTheEndNeedsNoWarning) {
  // Without --ptt or --cq the tool wraps nothing around the text, so # really is the last
  // character the keyer meets.
  const RenderRun r = Run({"--edges", PathOf("e.csv"), "AB#"});
  EXPECT_EQ(r.Status, 0);
  EXPECT_EQ(r.Err, "");
  EXPECT_EQ(DecodeMorse(ReadEdges(PathOf("e.csv"))), "AB");
}

}  // namespace
