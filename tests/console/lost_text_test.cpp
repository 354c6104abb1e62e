// Following what the window queued to a stop at a character with no code,
// on the engine stepped by hand: which stop, and how many of the console's
// characters it took with it.
#include "console/lost_text.h"

#include <gtest/gtest.h>

#include <functional>

#include "encoding/text_preparation.h"
#include "keyer/text_queue.h"
#include "support/engine_fixture.h"

namespace {

class LostTextTest : public EngineTest {
 public:
  void SetUp() override {
    EngineTest::SetUp();
    StartAtRest();
  }
  // As the window queues a text, PTT wrap and all.
  void Queue(const std::string& text) {
    const std::string queued = PttWrap(text, Keyer.PttEnabled);
    const std::uint32_t first = LastQueuedMark().Tag + 1;
    QueueText(text);
    lost.Queued(first, queued, Keyer.PttEnabled, CodeTable);
  }
  void TypeEach(const std::string& text) {
    for (char c : text) Queue(std::string(1, c));
  }
  std::vector<LostText::Stop> Check() {
    return lost.Check([](QueueMark mark) { return std::pair(MarkState(mark), DiscardOf(mark)); });
  }
  void RunToRest() {
    for (int i = 0; i < 20000 && !(Keyer.WriteSlot == 1 && Keyer.ReadPos <= 1); ++i) clock.Step();
  }

  LostText lost;
};

TEST_F(LostTextTest, AStopTakesTheCharacterAndAllQueuedBehindItInTheRun) {
  const struct {
    const char* Name;
    bool Ptt;
    std::function<void(LostTextTest&)> Queue;
    int Lost;
  } rows[] = {
      {"one text", false, [](LostTextTest& t) { t.Queue("E,TT"); }, 3},
      {"typed one by one", false, [](LostTextTest& t) { t.TypeEach("E,TT"); }, 3},
      // Each typed character is wrapped in '(' and ')', which the console
      // does not show.
      {"typed with PTT control", true, [](LostTextTest& t) { t.TypeEach("E,TT"); }, 3},
      {"a message with PTT control", true, [](LostTextTest& t) { t.Queue("E,TT"); }, 3},
      // A pasted line break ends the text; line breaks are not counted.
      {"a pasted line break", false, [](LostTextTest& t) { t.Queue("AB\r\nCD"); }, 2},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.Name);
    SetPTTEnabled(row.Ptt);
    row.Queue(*this);
    EXPECT_TRUE(Check().empty()) << "nothing has stopped yet";
    RunToRest();
    const std::vector<LostText::Stop> stops = Check();
    ASSERT_EQ(stops.size(), 1u);
    EXPECT_EQ(stops[0].Lost, row.Lost);
    EXPECT_EQ(stops[0].After, 0);
    EXPECT_TRUE(Check().empty()) << "told once";
    clock.Step(500);
  }
}

TEST_F(LostTextTest, TextQueuedAfterTheStopIsCountedApart) {
  Queue("E,T");
  RunToRest();
  Queue("MM");  // typed before the window looked
  const std::vector<LostText::Stop> stops = Check();
  ASSERT_EQ(stops.size(), 1u);
  EXPECT_EQ(stops[0].Char, ",");
  EXPECT_EQ(stops[0].Lost, 2);
  EXPECT_EQ(stops[0].After, 2);
}

TEST_F(LostTextTest, NoStopWhenTheTextEndsBeforeTheCharacterOrItIsTakenBack) {
  Queue("TTT,T");
  clock.Step(5);
  AbortSending();
  EXPECT_TRUE(Check().empty()) << "aborted before the comma";

  clock.Step(500);
  Queue("E");
  Queue(",");
  DeleteLastChar();
  lost.TookBackLast();
  RunToRest();
  EXPECT_TRUE(Check().empty()) << "the comma was taken back";

  // Two stops in one run: the first one tells; the second went with it.
  clock.Step(500);
  Queue("E,T,T");
  RunToRest();
  EXPECT_EQ(Check().size(), 1u);
}

TEST(StopMessage, NamesTheCharacterAndTheFix) {
  EXPECT_EQ(StopMessage(",", ","), "Stopped at ',': no code for it (add it to TAVOK.COD)");
  EXPECT_EQ(StopMessage("\r", "\r"), "Stopped at a line break: line breaks have no code");
  EXPECT_EQ(StopMessage("\t", "\t"), "Stopped at character 9: no code for it");
  EXPECT_EQ(StopMessage("\x82\xa0", "あ"),
            "Stopped at 'あ': no code for it (the code table has single-byte characters only)");
}

}  // namespace
