/*
 * Checks a text console widget by what it draws: tests put text in, photograph the viewport and
 * let Inks turn each character's pixels into a letter. One fixture steps a keyer engine by hand
 * and colours by its pending count; the other needs no engine and lets each test supply the colour
 * ranges through a replaceable function. Both install a draw handler that the widget calls with
 * the run of text it repaints, and the handler's side effects, a counter or a recorded string,
 * show when and over what a repaint took place. The widget must be sized and exposed before
 * positions or pixels are read.
 */
#include "console/color_memo.h"

#include <gtest/gtest.h>

#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QTextBlock>

#include "console_inks.h"
#include "keyer/send_buffer.h"
#include "keyer/text_queue.h"
#include "support/engine_fixture.h"

namespace {

// A console of a known size and font, shown on the offscreen screen.
void Prepare(ColorMemo& memo) {
  // A size in pixels does not follow the screen's DPI, so the number of lines that fit in the
  // fixed height and the places where long lines wrap do not shift with it.
  QFont font(QStringLiteral("DejaVu Sans Mono"));
  font.setPixelSize(13);
  memo.setFont(font);
  memo.resize(240, 120);
  memo.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&memo));
}

// The console on an engine stepped by hand, coloured by the keyer's rule.
class ConsoleColours : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    Prepare(memo);
    // The pending count is read at draw time, not when the text was inserted, so the colours
    // follow the engine's state at the latest repaint.
    memo.SetDrawHandler([this](std::u16string_view text) {
      ++draws;
      return UnsentTailKeys(text, PendingChars());
    });
    StartAtRest();
  }

  // As the console does with a typed character: queue it, then insert it.
  void Type(const char* text) {
    for (const char* c = text; *c != 0; ++c) {
      // Queued before it is inserted: a draw caused by the insertion asks PendingChars(), and a
      // character missing from that count would be coloured as sent.
      QueueText(std::string(1, *c));
      memo.insertPlainText(QString(QChar::fromLatin1(*c)));
    }
  }

  // Runs the engine to the end of the next character and on for one period
  // of the console's 10 ms refresh timer, which then repaints the console.
  void SendOneCharacter() {
    // Cleared first, so that the loop waits for a new character and does not stop at once on the
    // flag of an earlier one.
    Keyer.CharSentFlag = false;
    // The bound turns an engine that no longer finishes characters into a failed assertion instead
    // of an endless loop.
    for (int tick = 0; tick < 10000 && !Keyer.CharSentFlag; ++tick) clock.Step();
    ASSERT_TRUE(Keyer.CharSentFlag);
    clock.Step(10);
    Keyer.CharSentFlag = false;
    const int before = draws;
    memo.RepaintNow();
    EXPECT_GT(draws, before);  // the repaint asked the draw handler afresh
  }

  ColorMemo memo;
  // Runs on through the whole test and is not reset, so checks compare it with a value taken
  // before the step in question.
  int draws = 0;
};

// The white tail shrinks from the left as the pending count falls: with 2 of "TEM" pending the
// range is characters 1 to 2, which gives "AWW".
TEST_F(ConsoleColours, TypedTextTurnsWhiteAtOnceAndAquaAsItIsSent) {
  Type("TEM");
  EXPECT_EQ(Inks(memo), "WWW");
  SendOneCharacter();
  EXPECT_EQ(Inks(memo), "AWW");
  SendOneCharacter();
  EXPECT_EQ(Inks(memo), "AAW");
  SendOneCharacter();
  EXPECT_EQ(Inks(memo), "AAA");
  EXPECT_EQ(PendingChars(), 0);
}

// Repaints come from changes and from the refresh timer, never by themselves.
TEST_F(ConsoleColours, NothingRepaintsOnItsOwn) {
  memo.clearFocus();  // no blinking caret
  Type("TEM");
  // The first five passes use up events left by the step before; only a draw during the next five
  // counts as a repaint without a cause.
  const auto settled = [&] {
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
    const int before = draws;
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
    return draws == before;
  };
  EXPECT_TRUE(settled());
  SendOneCharacter();
  EXPECT_TRUE(settled());
  // The engine moves on here without a repaint call, which shows that its progress alone does not
  // redraw the console.
  clock.Step(100);
  EXPECT_TRUE(settled());
}

TEST_F(ConsoleColours, AbortTurnsTheWholeConsoleAqua) {
  Type("TEST");
  // The break goes into the console only and is not queued, so the pending count still matches the
  // letters alone.
  memo.insertPlainText(QStringLiteral("\n"));
  Type("MM");
  clock.Step(5);
  // Position 5 is the first M, behind "TEST" and the break. Asserting white here makes sure the
  // abort has something to change.
  ASSERT_EQ(Inks(memo, 5, 2), "WW");
  AbortSending();
  memo.RepaintNow();
  EXPECT_EQ(Inks(memo), "AAAA AA");
}

// A console with a draw handler that records the text it is given.
class ColorMemoView : public ::testing::Test {
 protected:
  void SetUp() override {
    Prepare(memo);
    memo.SetDrawHandler([this](std::u16string_view text) {
      // Makes a string of its own from the view, so the text can be examined after the handler has
      // returned.
      repainted = QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size()));
      // Without a rule set by the test nothing counts as pending, and the whole run is aqua.
      return keys ? keys(text) : UnsentTailKeys(text, 0);
    });
  }

  void Repaint() {
    // The marker occurs in no test text: if the handler is not called, the search in
    // ExpectRunIsTheVisibleText fails and prints it.
    repainted = QStringLiteral("<not asked>");
    memo.RepaintNow();
  }

  // The repainted run starts at the first display line with any of it in
  // view and ends
  // where the last fully visible one ends: at the end of the text, or at the
  // start of the first display line not fully visible.
  void ExpectRunIsTheVisibleText() {
    const int height = memo.viewport()->height();
    // Finds the first occurrence, so the text under test must not repeat a run; numbered lines and
    // words see to that.
    const int from = static_cast<int>(memo.Text().indexOf(repainted));
    ASSERT_GE(from, 0) << repainted.toStdString();
    const int end = from + static_cast<int>(repainted.size());
    const QTextCursor first = CursorAt(memo, from);
    // The column is counted within the display line, so 0 also holds at the start of a wrapped
    // line, not just behind a line break.
    EXPECT_EQ(first.columnNumber(), 0);
    EXPECT_GE(memo.cursorRect(first).bottom(), 0);
    if (from > 0) {
      // The character before the run must lie wholly above the viewport, or the run began one
      // display line too late.
      EXPECT_LT(memo.cursorRect(CursorAt(memo, from - 1)).bottom(), 0);
    }
    // bottom() is the last pixel row inside the rectangle, so a value below the height means the
    // line is fully visible.
    EXPECT_LT(memo.cursorRect(CursorAt(memo, end - 1)).bottom(), height);
    // characterCount() includes the document's closing paragraph separator; one less is the length
    // of the text.
    if (end < memo.document()->characterCount() - 1) {
      const QTextCursor after = CursorAt(memo, end);
      EXPECT_EQ(after.columnNumber(), 0);
      EXPECT_GE(memo.cursorRect(after).bottom(), height);
    }
  }

  ColorMemo memo;
  QString repainted;
  // Empty until a test sets it. It may be replaced in mid-test, and the next draw uses the new
  // rule.
  std::function<KeyDescrs(std::u16string_view)> keys;
};

QString NumberedLines(int count) {
  QStringList lines;
  for (int i = 0; i < count; ++i) lines << QStringLiteral("LINE %1").arg(i, 2, 10, QChar(u'0'));
  return lines.join(u'\n');
}

TEST_F(ColorMemoView, RepaintsTheVisibleLinesWhereverScrolled) {
  memo.setPlainText(NumberedLines(40));
  QScrollBar* bar = memo.verticalScrollBar();

  bar->setValue(0);
  Repaint();
  EXPECT_TRUE(repainted.startsWith(QStringLiteral("LINE 00\nLINE 01\n")));
  EXPECT_TRUE(repainted.endsWith(u'\n'));  // the break before the cut line
  ExpectRunIsTheVisibleText();

  bar->setValue(17);
  Repaint();
  EXPECT_TRUE(repainted.startsWith(QStringLiteral("LINE 17\n")));
  ExpectRunIsTheVisibleText();

  bar->setValue(bar->maximum());
  Repaint();
  EXPECT_TRUE(repainted.endsWith(QStringLiteral("LINE 38\nLINE 39")));
  ExpectRunIsTheVisibleText();
}

// The text is one paragraph without breaks, so a run cut at paragraphs instead of display lines
// would start at W00 and fail.
TEST_F(ColorMemoView, AWrappedLineIsCutAtTheFirstDisplayLineNotFullyVisible) {
  QStringList words;
  for (int i = 0; i < 80; ++i) words << QStringLiteral("W%1").arg(i, 2, 10, QChar(u'0'));
  memo.setPlainText(words.join(u' '));
  memo.verticalScrollBar()->setValue(2);
  Repaint();
  EXPECT_FALSE(repainted.contains(u'\n'));
  EXPECT_FALSE(repainted.startsWith(QStringLiteral("W00")));
  ExpectRunIsTheVisibleText();
}

TEST_F(ColorMemoView, ScrolledUpTheTailIsCountedFromTheEndOfTheVisiblePart) {
  memo.setPlainText(NumberedLines(40));
  keys = [](std::u16string_view text) { return UnsentTailKeys(text, 2); };
  memo.verticalScrollBar()->setValue(3);
  Repaint();
  ASSERT_TRUE(repainted.startsWith(QStringLiteral("LINE 03\n")));
  const int lastShown = static_cast<int>(repainted.count(u'\n')) + 2;  // LINE 03 is the first
  const int lastStart = static_cast<int>(
      memo.Text().indexOf(QStringLiteral("LINE %1").arg(lastShown, 2, 10, QChar(u'0'))));
  // One line back is 8 positions. Both pending characters fall on the digits of the last shown
  // line, so this one is all aqua.
  EXPECT_EQ(Inks(memo, lastStart - 8, 7), "AAAA AA");
  EXPECT_EQ(Inks(memo, lastStart, 7), "AAAA WW");
}

TEST_F(ColorMemoView, SelectionStaysAboveTheRanges) {
  memo.setPlainText(QStringLiteral("EEEE"));
  keys = [](std::u16string_view text) { return UnsentTailKeys(text, 100); };
  ASSERT_EQ(Inks(memo), "WWWW");
  memo.selectAll();
  EXPECT_EQ(Inks(memo), "HHHH");
  QTextCursor part = CursorAt(memo, 1);
  // Anchor 1 and position 3 select characters 1 and 2, and the outer two keep their white.
  part.setPosition(3, QTextCursor::KeepAnchor);
  memo.setTextCursor(part);
  EXPECT_EQ(Inks(memo), "WHHW");
}

TEST_F(ColorMemoView, LostTextIsGreyAboveTheRangesAndFollowsTheEdits) {
  memo.setPlainText(QStringLiteral("CQ DE K"));
  keys = [](std::u16string_view text) { return UnsentTailKeys(text, 100); };
  memo.MarkLost(2, 2);  // "DE", before " K"
  EXPECT_EQ(Inks(memo), "WW gg W");
  keys = [](std::u16string_view text) { return UnsentTailKeys(text, 0); };
  EXPECT_EQ(Inks(memo), "AA gg A") << "lost is never shown as sent";

  // After the four insertions the text is "XCQ WDEZ KY": the lost range moved from 3..5 to 5..7,
  // and the new neighbours W and Z stay outside it.
  CursorAt(memo, 0).insertText(QStringLiteral("X"));
  QTextCursor end = CursorAt(memo, memo.document()->characterCount() - 1);
  end.insertText(QStringLiteral("Y"));
  CursorAt(memo, 6).insertText(QStringLiteral("Z"));  // right behind the lost range
  CursorAt(memo, 4).insertText(QStringLiteral("W"));  // right before it
  EXPECT_EQ(Inks(memo), "AAA AggA AA") << "the range moves with its text and does not grow";
  memo.selectAll();
  EXPECT_EQ(Inks(memo), "HHHHHHHHHHH");
  CursorAt(memo, 5).deleteChar();
  CursorAt(memo, 5).deleteChar();
  EXPECT_TRUE(memo.LostRanges().empty()) << "deleted with its text";
}

TEST_F(ColorMemoView, HigherPriorityWinsAndALaterEntryWinsATie) {
  // The low byte is red and the high byte blue, the reverse of the usual RGB notation.
  constexpr TColor red = 0x0000FF;
  constexpr TColor green = 0x00FF00;
  constexpr TColor blue = 0xFF0000;
  struct Case {
    const char* Name;
    KeyDescrs Keys;
    const char* Inks;
  };
  // Each entry is first index, last index (inclusive), colour, priority; the number behind them is
  // the entry count. In "Priority" red covers 0 to 5 and green 3 to 8, and red keeps the overlap
  // because 2 beats 1. In the tie, blue takes 2 and 3 as the later entry. Characters outside the
  // ranges are aqua.
  const Case cases[] = {
      {"Priority", {{{{0, 5, red, 2}, {3, 8, green, 1}}}, 2}, "RRRRRRGGG"},
      {"TieGoesToTheLater", {{{{0, 3, red, 0}, {2, 5, blue, 1}}}, 2}, "RRBBBBAAA"},
      {"CountBeyondRoom", {{{{0, 1, red, 1}, {7, 8, green, 1}}}, 9}, "RRAAAAAGG"},
      {"OutOfRangeClipped", {{{{-4, 1, red, 1}, {7, 99, green, 1}}}, 2}, "RRAAAAAGG"},
      {"NoEntries", {{{{0, 8, red, 1}}}, 0}, "AAAAAAAAA"},
  };
  memo.setPlainText(QStringLiteral("MMMMMMMMM"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    keys = [&](std::u16string_view) { return c.Keys; };
    EXPECT_EQ(Inks(memo), c.Inks);
  }
}

TEST_F(ColorMemoView, ClickPutsTheCaretAtTheEndAndDropsTheSelection) {
  // The widget only reports the click; moving the caret comes from this connection, which the test
  // makes itself.
  QObject::connect(&memo, &ColorMemo::Clicked, &memo, &ColorMemo::MoveCaretToLastLine);
  struct Case {
    QString Text;
    int Caret;
  };
  const QString longLine = QStringLiteral("CQ ").repeated(30);
  const Case cases[] = {
      {QStringLiteral("CQ DE JA1ZZZ"), 12},
      {QStringLiteral("CQ\n"), 2},  // before the final line break
      {QStringLiteral("CQ\n\n"), 3},
      {QStringLiteral("CQ\nDE\n"), 5},
      {longLine, static_cast<int>(longLine.size())},
      {QString(), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Text.toStdString());
    memo.setPlainText(c.Text);
    memo.selectAll();
    // The click lands near the top left corner, so a caret at the end cannot come from the place
    // clicked.
    QTest::mouseClick(memo.viewport(), Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_EQ(memo.textCursor().position(), c.Caret);
    EXPECT_FALSE(memo.textCursor().hasSelection());
  }
}

TEST_F(ColorMemoView, OnlyTheLeftButtonClicks) {
  QSignalSpy clicks(&memo, &ColorMemo::Clicked);
  QTest::mouseClick(memo.viewport(), Qt::RightButton, {}, QPoint(5, 5));
  EXPECT_EQ(clicks.count(), 0);
  QTest::mouseClick(memo.viewport(), Qt::LeftButton, {}, QPoint(5, 5));
  EXPECT_EQ(clicks.count(), 1);
}

TEST_F(ColorMemoView, CaretColumnCountsWithinTheDisplayLine) {
  const QString longLine = QStringLiteral("CQ ").repeated(30);
  memo.setPlainText(QStringLiteral("CQ DE\n") + longLine);
  const QTextBlock wrapped = memo.document()->lastBlock();
  ASSERT_GT(wrapped.layout()->lineCount(), 1);
  // textStart() counts from the start of its paragraph, so the paragraph's own position is added
  // to get a document position.
  const int wrap = wrapped.position() + wrapped.layout()->lineAt(1).textStart();
  struct Case {
    int Position;
    int Column;
  };
  // Position 5 is still the end of "CQ DE", and 6 starts the next paragraph at column 0. A
  // position exactly at the wrap belongs to the lower display line.
  const Case cases[] = {{0, 0}, {3, 3}, {5, 5}, {6, 0}, {8, 2}, {wrap, 0}, {wrap + 2, 2}};
  for (const Case& c : cases) {
    memo.setTextCursor(CursorAt(memo, c.Position));
    EXPECT_EQ(memo.CaretColumn(), c.Column) << "at " << c.Position;
  }
}

TEST_F(ColorMemoView, AppendLineBreakAndTheWholeText) {
  // Qt's toPlainText() turns a no-break space into a plain one; this character shows that Text()
  // keeps it.
  memo.setPlainText(QStringLiteral("CQ\u00a0DE"));
  // The caret is put inside the text to show that the break goes to the end and takes the caret
  // along: 5 characters and the break make 6.
  memo.setTextCursor(CursorAt(memo, 1));
  memo.AppendLineBreak();
  EXPECT_EQ(memo.Text(), QStringLiteral("CQ\u00a0DE\n"));
  EXPECT_EQ(memo.textCursor().position(), 6);
  memo.AppendLineBreak();
  EXPECT_EQ(memo.Text(), QStringLiteral("CQ\u00a0DE\n\n"));
  EXPECT_EQ(memo.textCursor().position(), 7);
  // Pasted line breaks of any kind, and the editor's own line separator.
  memo.insertPlainText(QStringLiteral("K\r\nTU\rE\u2028R"));
  EXPECT_EQ(memo.Text(), QStringLiteral("CQ\u00a0DE\n\nK\nTU\nE\nR"));
}

}  // namespace
