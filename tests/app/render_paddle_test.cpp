// End to end: the paddle keyed from a script of its contacts, alone and
// beside a text. At 25 WPM a dit is down 49 ms, a dah 145, an element gap is
// 49 ms up, and a run ends 72 ms (1.5 dits) after its last gap. The paddle
// polls at every even millisecond.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <ostream>

#include "render_fixture.h"

namespace {

class PaddleRender : public RenderTest {
 protected:
  // Writes a script into the folder and returns its path.
  std::string Script(const std::string& text) {
    const std::string path = PathOf("paddle.txt");
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }
  // Runs with the script, the audio and the edges; expects success with
  // exactly the warnings given. Returns the edges; runMs is the audio's length.
  std::vector<CsvEdge> Render(const std::string& script, std::vector<std::string> args,
                              const std::string& warnings, std::uint64_t& runMs) {
    args.insert(args.begin(),
                {"--paddle", Script(script), "-o", PathOf("a.wav"), "--edges", PathOf("e.csv")});
    const RenderRun r = Run(args);
    EXPECT_EQ(r.Status, 0) << r.Err;
    EXPECT_EQ(r.Err, warnings);
    runMs = ReadAudio(PathOf("a.wav")).Samples.size() / 48;
    return ReadEdges(PathOf("e.csv"));
  }
};

std::vector<CsvEdge> Key(std::initializer_list<std::pair<std::uint64_t, long>> edges) {
  std::vector<CsvEdge> key;
  for (const auto& [ms, level] : edges) key.push_back({ms, "key", level});
  return key;
}

struct ScriptCase {
  const char* Name;
  std::string Script;
  std::vector<CsvEdge> Key;
  std::uint64_t RunMs;
};

void PrintTo(const ScriptCase& c, std::ostream* os) {
  *os << c.Name;
}

class PaddleScripts : public PaddleRender, public ::testing::WithParamInterface<ScriptCase> {};

TEST_P(PaddleScripts, KeyTheContactsAndEndAtRestAfterTheLastLine) {
  const ScriptCase& c = GetParam();
  std::uint64_t runMs = 0;
  const auto edges = Render(c.Script, {}, "", runMs);
  EXPECT_EQ(LineEdges(edges, "key"), c.Key);
  EXPECT_EQ(runMs, c.RunMs);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PaddleScripts,
    ::testing::Values(
        // Polled at 2, read by the sequencer at 3; at rest 72 ms after the gap.
        ScriptCase{"OneDit", "0 dit\n40 none\n", Key({{3, 1}, {52, 0}}), 173},
        ScriptCase{"AnOddTimeIsSeenByTheNextPoll", "301 dit\n340 none\n", Key({{303, 1}, {352, 0}}),
                   473},
        ScriptCase{"ALastLineAfterRestLengthensTheRun", "0 dit\n40 none\n1000 none\n",
                   Key({{3, 1}, {52, 0}}), 1000},
        ScriptCase{"NoLines", "# nothing\n", Key({}), 0}),
    [](const auto& test) { return std::string(test.param.Name); });

// C by a squeeze started during a dah; Q by holding the dah, then touching
// the dit contact during the second dah and the dah contact during the dit.
// Standard input is not read when only a script is given.
TEST_F(PaddleRender, SqueezeAlternatesAndTheOtherContactIsRemembered) {
  const RenderRun r = Run({"--paddle",
                           Script("0 dah\n20 both\n400 none\n"
                                  "700 dah\n900 dit\n1100 dah\n1150 none\n"),
                           "--edges", PathOf("e.csv")},
                          "EEE");
  ASSERT_EQ(r.Status, 0) << r.Err;
  const auto edges = ReadEdges(PathOf("e.csv"));
  EXPECT_EQ(DecodeMorse(edges), "CQ");
  // The squeeze's elements are one element gap apart.
  std::vector<std::uint64_t> c;
  for (const Interval& i : KeyIntervals(edges)) {
    if (c.size() < 7) c.push_back(i.Ms);
  }
  EXPECT_EQ(c, (std::vector<std::uint64_t>{145, 49, 49, 49, 145, 49, 49}));
}

TEST_F(PaddleRender, PttDelayAtTheRunsStartAndHoldAtItsEnd) {
  std::uint64_t runMs = 0;
  const auto edges =
      Render("0 dit\n40 none\n", {"--ptt", "--ptt-delay", "30", "--ptt-hold", "100"}, "", runMs);
  // PTT on at the poll that writes the dit; the dit after the 30 ms delay;
  // PTT off 72 ms after the gap plus the 100 ms hold, and the run ends there.
  EXPECT_EQ(LineEdges(edges, "ptt"), (std::vector<CsvEdge>{{2, "ptt", 1}, {305, "ptt", 0}}));
  EXPECT_EQ(LineEdges(edges, "key"), Key({{34, 1}, {83, 0}}));
  EXPECT_EQ(runMs, 305u);
}

struct TakeOverCase {
  const char* Name;
  std::vector<std::string> Args;
  std::string Script;
  std::vector<CsvEdge> Key, Ptt;
  std::string Warning;
};

void PrintTo(const TakeOverCase& c, std::ostream* os) {
  *os << c.Name;
}

class PaddleTakeOver : public PaddleRender, public ::testing::WithParamInterface<TakeOverCase> {};

// The poll at the contact's time takes over: the key comes up two ticks
// later, two element gaps pass, and the contact, still closed, is the first
// paddle element. Nothing of the text follows.
TEST_P(PaddleTakeOver, AbandonsTheTextAndKeysThePaddle) {
  const TakeOverCase& c = GetParam();
  std::uint64_t runMs = 0;
  const auto edges = Render(c.Script, c.Args, c.Warning, runMs);
  EXPECT_EQ(LineEdges(edges, "key"), c.Key);
  EXPECT_EQ(LineEdges(edges, "ptt"), c.Ptt);
}

// "PARIS PARIS" without the paddle: P is down 1-50, 99-244, 293-438, 487-536;
// A's dit starts at 682.
INSTANTIATE_TEST_SUITE_P(
    Cases, PaddleTakeOver,
    ::testing::Values(
        TakeOverCase{"InTheMiddleOfAnElement",
                     {"PARIS PARIS"},
                     "700 dah\n820 none\n",
                     Key({{1, 1},
                          {50, 0},
                          {99, 1},
                          {244, 0},
                          {293, 1},
                          {438, 0},
                          {487, 1},
                          {536, 0},
                          {682, 1},
                          {702, 0},
                          {801, 1},
                          {946, 0}}),
                     {},
                     "tavok-render: warning: the paddle took over at \"A\" (line 1, column 2); the "
                     "rest of the text was not sent\n"},
        // '(' first: the text is 4 ms later. PTT stays on from the text into
        // the paddle run and goes off at the run's end, after its hold.
        TakeOverCase{"WithPtt",
                     {"--ptt", "--ptt-hold", "100", "PARIS PARIS"},
                     "700 dah\n820 none\n",
                     Key({{5, 1},
                          {54, 0},
                          {103, 1},
                          {248, 0},
                          {297, 1},
                          {442, 0},
                          {491, 1},
                          {540, 0},
                          {686, 1},
                          {704, 0},
                          {803, 1},
                          {948, 0}}),
                     {{1, "ptt", 1}, {1170, "ptt", 0}},
                     "tavok-render: warning: the paddle took over at \"A\" (line 1, column 2); the "
                     "rest of the text was not sent\n"},
        // At 390 the second E is done and the sequencer stands at the end
        // marker: the take-over loses nothing.
        TakeOverCase{"AtTheEndOfTheText",
                     {"EE"},
                     "390 dah\n520 none\n",
                     Key({{1, 1}, {50, 0}, {196, 1}, {245, 0}, {491, 1}, {636, 0}}),
                     {},
                     ""}),
    [](const auto& test) { return std::string(test.param.Name); });

struct ScriptErrorCase {
  const char* Name;
  const char* Script;   // nullptr: no file at the path
  std::string Path;     // in the folder
  std::string Message;  // PATH stands for the path given
};

void PrintTo(const ScriptErrorCase& c, std::ostream* os) {
  *os << c.Name;
}

class PaddleScriptFailures : public PaddleRender,
                             public ::testing::WithParamInterface<ScriptErrorCase> {};

TEST_P(PaddleScriptFailures, OneLineStatusTwoAndNothingWritten) {
  const ScriptErrorCase& c = GetParam();
  if (c.Script != nullptr) Script(c.Script);
  std::filesystem::create_directory(PathOf("folder"));
  const RenderRun r =
      Run({"--paddle", PathOf(c.Path), "-o", PathOf("a.wav"), "--edges", PathOf("e.csv"), "E"});
  EXPECT_EQ(r.Status, 2);
  std::string message = c.Message;
  message.replace(message.find("PATH"), 4, PathOf(c.Path));
  EXPECT_EQ(r.Err, "tavok-render: " + message + "\n");
  EXPECT_TRUE(!std::filesystem::exists(PathOf("a.wav")) &&
              !std::filesystem::exists(PathOf("e.csv")))
      << r.Err;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PaddleScriptFailures,
    ::testing::Values(
        ScriptErrorCase{"UnknownState", "0 dit\n40 dot\n", "paddle.txt",
                        "the paddle script \"PATH\", line 2: unknown state \"dot\"; the states "
                        "are none, dit, dah and both"},
        ScriptErrorCase{"TimeGoesBack", "100 dit\n40 none\n", "paddle.txt",
                        "the paddle script \"PATH\", line 2: time 40 is earlier than line 1's 100"},
        ScriptErrorCase{"Missing", nullptr, "none.txt",
                        "cannot open the paddle script \"PATH\": No such file or directory"},
        ScriptErrorCase{"AFolder", nullptr, "folder",
                        "cannot read the paddle script \"PATH\": Is a directory"}),
    [](const auto& test) { return std::string(test.param.Name); });

}  // namespace
