// End to end: texts rendered by the tool and decoded back from the key line.
#include <gtest/gtest.h>

#include <fstream>

#include "render_fixture.h"

namespace {

struct DecodeCase {
  int Wpm, Weight;
  std::string Text;
};

class Decodes : public RenderTest, public ::testing::WithParamInterface<DecodeCase> {};

TEST_P(Decodes, TextComesBackFromTheKeyLine) {
  const DecodeCase& c = GetParam();
  const auto edges =
      Edges({"--wpm", std::to_string(c.Wpm), "--weight", std::to_string(c.Weight), c.Text});
  EXPECT_EQ(DecodeMorse(edges), c.Text);
}

INSTANTIATE_TEST_SUITE_P(
    SpeedsAndWeights, Decodes,
    ::testing::Values(DecodeCase{25, 50, "CQ CQ DE JA1ABC K"}, DecodeCase{5, 50, "PARIS 73"},
                      DecodeCase{13, 50, "QTH TOKYO"}, DecodeCase{18, 60, "RST 599 5NN"},
                      DecodeCase{40, 30, "QRL? TU"}, DecodeCase{45, 25, "UR RST 579"},
                      DecodeCase{25, 75, "NAME TARO/1"},
                      DecodeCase{60, 50, "HELLO WORLD 0123456789"}));

// Key line times at 25 WPM, weight 50: A is down 49, up 49, down 145, then
// up 146 before the next character; a word space is 341 ms of key up.
TEST_F(RenderTest, TwentyFiveWpmTimingToTheMillisecond) {
  const auto key = LineEdges(Edges({"AA A"}), "key");
  const std::vector<CsvEdge> expected = {
      {1, "key", 1},   {50, "key", 0},   {99, "key", 1},   {244, "key", 0},   // A
      {390, "key", 1}, {439, "key", 0},  {488, "key", 1},  {633, "key", 0},   // A
      {974, "key", 1}, {1023, "key", 0}, {1072, "key", 1}, {1217, "key", 0},  // word space, A
  };
  EXPECT_EQ(key, expected);
}

TEST_F(RenderTest, ToneFollowsTheKeyAtThePitchAndStaysOffWithoutSidetone) {
  const auto edges = Edges({"--pitch", "600", "E"});
  // 1193180 Hz / divisor 1988 = 600.19 Hz.
  EXPECT_EQ(LineEdges(edges, "tone"), (std::vector<CsvEdge>{{1, "tone", 600}, {50, "tone", 0}}));
  EXPECT_EQ(LineEdges(edges, "key"), (std::vector<CsvEdge>{{1, "key", 1}, {50, "key", 0}}));
  EXPECT_TRUE(LineEdges(Edges({"--no-sidetone", "E"}), "tone").empty());
}

// Far more than the send buffer's 256 slots: the typist keeps at most 200
// characters ahead, and every run of the buffer is sent whole.
TEST_F(RenderTest, LongTextIsSentWhole) {
  std::string text;
  for (int i = 0; text.size() < 1500; ++i) text += "CQ DE JA" + std::to_string(i % 10) + "XYZ ";
  text.pop_back();
  EXPECT_EQ(DecodeMorse(Edges({"--wpm", "60", "--max-seconds", "100000", text})), text);
}

// With PTT control the whole text is one transmission: PTT on before the
// first element, off after the last, and on whenever the key is down, also
// across the send buffer's run boundaries.
TEST_F(RenderTest, PttWrapsTheTextAndCoversEveryKeyDown) {
  const auto short_ = Edges({"--ptt", "--ptt-delay", "30", "EE"});
  EXPECT_EQ(LineEdges(short_, "ptt"), (std::vector<CsvEdge>{{1, "ptt", 1}, {424, "ptt", 0}}));
  // '(' : PTT on at 1, the 30 ms delay, its end; the first dit at 34.
  EXPECT_EQ(LineEdges(short_, "key").front(), (CsvEdge{34, "key", 1}));

  std::string text;
  while (text.size() < 600) text += "PARIS ";
  text.pop_back();
  const auto edges = Edges({"--ptt", "--wpm", "60", "--max-seconds", "100000", text});
  EXPECT_EQ(DecodeMorse(edges), text);
  bool ptt = false;
  for (const CsvEdge& e : edges) {
    if (e.Line == "ptt") ptt = e.Value == 1;
    if (e.Line == "key" && e.Value == 1) {
      EXPECT_TRUE(ptt) << "key down without PTT at " << e.TimeMs;
    }
  }
  EXPECT_FALSE(ptt);
}

TEST_F(RenderTest, StandardInputWithLineBreaksAsWordSpaces) {
  const RenderRun r = Run({"--edges", PathOf("e.csv")}, "CQ\r\nDE\nJA1ABC\rK\n");
  ASSERT_EQ(r.Status, 0) << r.Err;
  EXPECT_EQ(DecodeMorse(ReadEdges(PathOf("e.csv"))), "CQ DE JA1ABC K");
}

TEST_F(RenderTest, CallSignAndProsignsAsAStoredMessage) {
  EXPECT_EQ(DecodeMorse(Edges({"--call", "JA1ABC", "CQ DE $C [KN] [AR] [VA] [BK]"})),
            "CQ DE JA1ABC k a s ~");
}

// Lower-case letters the code table has no code for are sent as capitals;
// those it has a code for keep it (k: the prosign KN; a, b, p, q, s and u
// too), and an inserted call sign is folded as well. The fold follows the table as the code-table
// file left it: a lower-case letter the file defines keeps its own code.
TEST_F(RenderTest, LettersWithoutALowerCaseCodeAreSentAsCapitals) {
  EXPECT_EQ(DecodeMorse(Edges({"de jr1xyz k"})), "DE JR1XYZ k");
  EXPECT_EQ(DecodeMorse(Edges({"--call", "jr1xyz", "de $C"})), "DE JR1XYZ");
  {
    std::ofstream codes(PathOf("TAVOK.COD"), std::ios::binary);
    codes << "lower e\r\n"
             "e .-.-.-\r\n";
  }
  EXPECT_EQ(DecodeMorse(Edges({"--codes", PathOf("TAVOK.COD"), "e d"})), "[.-.-.-] D");
}

// "--edges -" writes the CSV to standard output, and no file.
TEST_F(RenderTest, EdgesToStandardOutput) {
  const RenderRun r = Run({"--edges", "-", "-o", PathOf("e.wav"), "E"});
  ASSERT_EQ(r.Status, 0) << r.Err;
  EXPECT_EQ(r.Out, "time_ms,line,value\n1,key,1\n1,tone,800\n50,key,0\n50,tone,0\n");
  EXPECT_EQ(Files(), std::vector<std::string>{"e.wav"});
}

// A backslash escape steps the speed when the sequencer reaches it; the
// dits of the second E are those of 30 WPM (40 + 1 ms).
TEST_F(RenderTest, EscapesStepTheSpeed) {
  const auto key = KeyIntervals(Edges({"E\\+5E\\-9E"}));
  ASSERT_EQ(key.size(), 5u);
  EXPECT_EQ(key[0].Ms, 49u);
  EXPECT_EQ(key[2].Ms, 41u);
  EXPECT_EQ(key[4].Ms, 58u);  // 21 WPM: 57 + 1
}

// The text is CP932 to the keyer: a code-table file written in CP932 can
// define half-width katakana, and the UTF-8 text reaches them.
TEST_F(RenderTest, CodeTableFileDefinesCp932Characters) {
  {
    std::ofstream codes(PathOf("TAVOK.COD"), std::ios::binary);
    codes << "wabun\r\n"
             ". .-.-.-\r\n"
             "\xB1 --.--\r\n";  // 0xB1: half-width katakana A
  }
  EXPECT_EQ(DecodeMorse(Edges({"--codes", PathOf("TAVOK.COD"), "AB.\xEF\xBD\xB1"})),
            "AB[.-.-.-][--.--]");
}

// --max-seconds ends the run in the middle of a dah: the key comes up at
// the limit, and the operator is told the text was not finished.
TEST_F(RenderTest, MaxSecondsCutsTheRunAndReleasesTheLines) {
  const RenderRun r =
      Run({"--edges", PathOf("e.csv"), "--ptt", "--wpm", "5", "--max-seconds", "0.2", "TTT"});
  ASSERT_EQ(r.Status, 0) << r.Err;
  EXPECT_NE(r.Err.find("warning: stopped at --max-seconds 0.2"), std::string::npos) << r.Err;
  const auto edges = ReadEdges(PathOf("e.csv"));
  EXPECT_EQ(LineEdges(edges, "key"), (std::vector<CsvEdge>{{5, "key", 1}, {200, "key", 0}}));
  EXPECT_EQ(LineEdges(edges, "ptt").back(), (CsvEdge{200, "ptt", 0}));
}

}  // namespace
