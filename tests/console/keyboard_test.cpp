// Keyboard sending, message keys, the speed box and the text commands, with
// real key events on the real main window; what is queued is read back from
// the send buffer, what is keyed from the port on the manual clock.
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QSpinBox>
#include <QTest>
#include <QTimer>

#include "console/color_memo.h"
#include "console/cq_button.h"
#include "console/status_bar.h"
#include "console_inks.h"
#include "encoding/code_table.h"
#include "keyer/keyer_control.h"
#include "keyer/port_output.h"
#include "keyer/send_buffer.h"
#include "keyer/text_queue.h"
#include "settings/pref_dialog.h"
#include "settings/settings_file.h"
#include "window_fixture.h"

namespace {

class KeyboardTest : public WindowTest {
 protected:
  // Starts the application and waits until its window is active, since key handling and focus
  // depend on that. EXPECT is used because an ASSERT cannot leave a function that returns a value.
  // Settings are loaded by then, so tests change message texts after this call.
  TMainForm& Shown() {
    TMainForm& f = Start().MainForm;
    f.show();
    f.activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(&f));
    return f;
  }
  // Returns its argument, so that focusing and typing fit into one call.
  static QWidget* Focused(QWidget* box) {
    box->setFocus();
    return box;
  }
  // The characters queued and not yet sent, recovered from their slots'
  // codes; '#' for a slot of a character the code table does not define.
  static std::string Queued() {
    // Works backwards from the engine's buffer: each slot between the read position and the write
    // slot holds 16 code elements, which are compared with every table entry from 1 to 254. The
    // lowest match wins, so two characters with the same code cannot be told apart.
    std::string out;
    for (int s = SlotOf(Keyer.ReadPos); s < Keyer.WriteSlot; ++s) {
      char found = '#';
      for (int c = 1; c < 255; ++c) {
        bool same = true;
        for (int j = 0; j < 16 && same; ++j) same = BufferAt(SlotFirst(s) + j) == CodeTable[c][j];
        // A table entry that begins with the end mark has no code, so it must not pass as a match
        // for a slot.
        if (same && CodeTable[c][0] != ElemEndText) {
          found = static_cast<char>(c);
          break;
        }
      }
      out.push_back(found);
    }
    return out;
  }
  static QString Clipboard() { return QApplication::clipboard()->text(); }
};

TEST_F(KeyboardTest, TypedLettersAreQueuedAndShownInTheCaseOfTheShiftKey) {
  TMainForm& f = Shown();
  QWidget* memo = Focused(f.ColorMemo);
  // Unshifted letters come out in upper case and shifted ones in lower case, the reverse of a
  // normal keyboard.
  QTest::keyClicks(memo, QStringLiteral("cq 5"));
  // QTest sends the text "a" for this key even with Shift, so the case has to come from the
  // modifier and not from the text.
  QTest::keyClick(memo, Qt::Key_A, Qt::ShiftModifier);
  QTest::keyClick(memo, Qt::Key_K, Qt::ShiftModifier, 'K');  // X gives the upper case
  EXPECT_EQ(Queued(), "CQ 5ak");
  EXPECT_EQ(f.ColorMemo->Text(), QStringLiteral("CQ 5ak"));
}

TEST_F(KeyboardTest, TheOtherBoxesTypeInTheCaseSetsCaseAndQueueNothing) {
  TMainForm& f = Shown();
  for (QLineEdit* box : {f.LineEdit, f.CallEdit}) {
    Focused(box);
    // The brackets and the dollar sign have no case and must pass through unchanged.
    QTest::keyClicks(box, QStringLiteral("ja1[x]$"));
    QTest::keyClick(box, Qt::Key_A, Qt::ShiftModifier);
    EXPECT_EQ(box->text(), QStringLiteral("JA1[X]$a"));
  }
  EXPECT_EQ(Queued(), "");
}

TEST_F(KeyboardTest, ShiftYAndShiftUStepTheSpeedWithinOneTo60InEveryBox) {
  TMainForm& f = Shown();
  TPref& pref = Windows().Pref;
  for (QWidget* box : {static_cast<QWidget*>(f.ColorMemo), static_cast<QWidget*>(f.LineEdit),
                       static_cast<QWidget*>(f.CallEdit)}) {
    Focused(box);
    // At 1 the step down has no effect; the step up then gives 2. The same is tried at the other
    // end, where 60 holds and the step down gives 59.
    pref.SetSpeed(1);
    QTest::keyClick(box, Qt::Key_U, Qt::ShiftModifier);
    EXPECT_EQ(Prefs.Speed, 1);
    QTest::keyClick(box, Qt::Key_Y, Qt::ShiftModifier, 'Y');
    EXPECT_EQ(Prefs.Speed, 2);
    // The speed lives in three places, the preferences, the engine and the spin box, and one key
    // press must bring them all into line.
    EXPECT_EQ(Keyer.Wpm, 2);
    EXPECT_EQ(f.WPMSpin->value(), 2);
    pref.SetSpeed(60);
    QTest::keyClick(box, Qt::Key_Y, Qt::ShiftModifier);
    EXPECT_EQ(Keyer.Wpm, 60);
    QTest::keyClick(box, Qt::Key_U, Qt::ShiftModifier, 'U');
    EXPECT_EQ(Keyer.Wpm, 59);
    EXPECT_EQ(f.WPMSpin->value(), 59);
  }
  // The shifted Y and U are used up as commands, so no letter may be left in any box or in the
  // queue.
  EXPECT_TRUE(f.ColorMemo->Text().isEmpty());
  EXPECT_TRUE(f.LineEdit->text().isEmpty());
  EXPECT_TRUE(f.CallEdit->text().isEmpty());
  EXPECT_EQ(Queued(), "");
}

TEST_F(KeyboardTest, F3PutsTheMessageWithTheCallSignIntoTheConsoleOrTheLineEditor) {
  TMainForm& f = Shown();
  // $C is replaced by the call sign box's text, and [KN] becomes the single character 'k', which
  // stands for that prosign in queue and console.
  MessageText[3] = "$C DE JA1XYZ [KN]";  // after the settings are loaded
  f.CallEdit->setText(QStringLiteral("W1AW"));

  QTest::keyClick(Focused(f.ColorMemo), Qt::Key_F3);
  EXPECT_EQ(Queued(), "W1AW DE JA1XYZ k");
  EXPECT_EQ(f.ColorMemo->Text(), QStringLiteral("W1AW DE JA1XYZ k"));
  EXPECT_EQ(Clipboard(), QStringLiteral("W1AW DE JA1XYZ k"));

  // Queue, console and clipboard are emptied, so the checks on the line editor cannot pass on what
  // the console part left there.
  AbortSending();
  f.ColorMemo->clear();
  QApplication::clipboard()->clear();
  QTest::keyClick(Focused(f.LineEdit), Qt::Key_F3);
  EXPECT_EQ(f.LineEdit->text(), QStringLiteral("W1AW DE JA1XYZ k"));
  EXPECT_EQ(Clipboard(), QStringLiteral("W1AW DE JA1XYZ k"));
  EXPECT_EQ(Queued(), "") << "the line editor only composes";
  EXPECT_TRUE(f.ColorMemo->Text().isEmpty());

  // Return is what sends the composed line: it is queued, shown in the console with a break behind
  // it, and removed from the editor.
  QTest::keyClick(f.LineEdit, Qt::Key_Return);
  EXPECT_EQ(Queued(), "W1AW DE JA1XYZ k");
  EXPECT_EQ(f.ColorMemo->Text(), QStringLiteral("W1AW DE JA1XYZ k\n"));
  EXPECT_TRUE(f.LineEdit->text().isEmpty());

  QTest::keyClick(Focused(f.CallEdit), Qt::Key_F3);
  EXPECT_EQ(f.CallEdit->text(), QStringLiteral("W1AW")) << "no message keys in the call-sign box";
}

TEST_F(KeyboardTest, AMessageShowsBytesThatAreNoCp932CharacterAsReplacementCharacters) {
  TMainForm& f = Shown();
  // A stray byte, a full-width character, a lead byte left without its trail.
  MessageText[4] = "CQ\x80 \x83\x41 K\x82";  // after the settings are loaded
  // 0x80 stands alone and gives one replacement character, 0x83 0x41 make up one katakana, and the
  // final 0x82 lacks its second byte and gives another.
  QTest::keyClick(Focused(f.ColorMemo), Qt::Key_F4);
  EXPECT_EQ(f.ColorMemo->Text(), QStringLiteral("CQ\uFFFD ア K\uFFFD"));
  QTest::keyClick(Focused(f.LineEdit), Qt::Key_F4);
  EXPECT_EQ(f.LineEdit->text(), QStringLiteral("CQ\uFFFD ア K\uFFFD"));
}

TEST_F(KeyboardTest, EnterInTheLineEditorAlwaysAddsALineBreakToTheConsole) {
  TMainForm& f = Shown();
  QWidget* line = Focused(f.LineEdit);
  QTest::keyClicks(line, QStringLiteral("ab"));
  QTest::keyClick(line, Qt::Key_Return);
  // An empty line queues nothing but still adds its break, hence the two breaks in a row in the
  // expected text.
  QTest::keyClick(line, Qt::Key_Return);  // an empty line
  QTest::keyClicks(line, QStringLiteral("c"));
  QTest::keyClick(line, Qt::Key_Enter);
  EXPECT_EQ(f.ColorMemo->Text(), QStringLiteral("AB\n\nC\n"));
  // The three breaks are shown in the console but do not reach the queue.
  EXPECT_EQ(Queued(), "ABC");
  EXPECT_EQ(f.ColorMemo->textCursor().position(), f.ColorMemo->document()->characterCount() - 1)
      << "the caret is behind the last line break";
}

TEST_F(KeyboardTest, BackspaceTakesBackTheLastUnsentCharacterExceptAtALinesStart) {
  TMainForm& f = Shown();
  QWidget* memo = Focused(f.ColorMemo);
  QTest::keyClicks(memo, QStringLiteral("TES"));
  QTest::keyClick(memo, Qt::Key_Backspace);
  EXPECT_EQ(Queued(), "TE");
  EXPECT_EQ(f.ColorMemo->Text(), QStringLiteral("TE"));

  // The break puts the caret at column 0. The next Backspace removes just that break: the E before
  // it was queued earlier and must stay so.
  QTest::keyClick(memo, Qt::Key_Return);
  EXPECT_EQ(Queued(), "TE") << "a line break in the console is not queued";
  QTest::keyClick(memo, Qt::Key_Backspace);
  EXPECT_EQ(Queued(), "TE") << "at the start of a display line nothing is taken back";
  EXPECT_EQ(f.ColorMemo->Text(), QStringLiteral("TE"));
}

TEST_F(KeyboardTest, EscInEveryBoxEndsTheSending) {
  TMainForm& f = Shown();
  for (QWidget* box : {static_cast<QWidget*>(f.ColorMemo), static_cast<QWidget*>(f.LineEdit),
                       static_cast<QWidget*>(f.CallEdit)}) {
    QueueText("PARIS PARIS");
    // Far enough to be in the middle of the text, so that Esc has both a character under way and a
    // queue to drop.
    clock.Step(200);
    ASSERT_TRUE(IsSending());
    QTest::keyClick(Focused(box), Qt::Key_Escape);
    EXPECT_FALSE(IsSending());
    EXPECT_EQ(PendingChars(), 0);
    clock.Step(50);  // the element under way ends
    // Forgets the edges recorded so far, including the end of that last element, so that what
    // follows counts from zero.
    ClearWrites();
    // Long enough for leftover text to be keyed, if the queue had kept any.
    clock.Step(5000);
    EXPECT_TRUE(KeyEdges().empty()) << "keyed after Esc in " << box->metaObject()->className();
  }
}

TEST_F(KeyboardTest, BackslashAndCtrlZAreNeverTyped) {
  TMainForm& f = Shown();
  MessageText[1] = "CQ";  // after the settings are loaded
  for (QWidget* box : {static_cast<QWidget*>(f.ColorMemo), static_cast<QWidget*>(f.LineEdit),
                       static_cast<QWidget*>(f.CallEdit)}) {
    Focused(box);
    // The line's state carries over from one box to the next, so the check is for a change and not
    // for a fixed value.
    const bool ptt = PTTState();
    QTest::keyClick(box, Qt::Key_Backslash, Qt::NoModifier, '\\');
    EXPECT_NE(PTTState(), ptt) << "the backslash toggles the PTT line";
    QTest::keyClick(box, Qt::Key_Z, Qt::ControlModifier);
    clock.Step(20);
    EXPECT_TRUE(IsSending()) << "Ctrl+Z starts the CQ call";
    // Ends the CQ call, so that the next box starts from an idle engine and IsSending() proves
    // something again.
    AbortSending();
  }
  EXPECT_TRUE(f.ColorMemo->Text().isEmpty());
  EXPECT_TRUE(f.LineEdit->text().isEmpty());
  EXPECT_TRUE(f.CallEdit->text().isEmpty());
}

TEST_F(KeyboardTest, TheNonconvertKeyTogglesThePttLineInTheConsoleAndTheLineEditor) {
  TMainForm& f = Shown();
  const struct {
    QWidget* Box;
    // The call sign box is the exception: the key leaves the line as it was there.
    bool Toggles;
  } cases[] = {{f.ColorMemo, true}, {f.LineEdit, true}, {f.CallEdit, false}};
  for (const auto& c : cases) {
    const bool ptt = PTTState();
    // QTest has no character for this key: the event is made by hand.
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Muhenkan, Qt::NoModifier);
    QApplication::sendEvent(Focused(c.Box), &press);
    EXPECT_EQ(PTTState() != ptt, c.Toggles) << c.Box->metaObject()->className();
  }
}

TEST_F(KeyboardTest, CtrlPPausesAndCtrlRResumesOnlyWhenThatMeansSomething) {
  TMainForm& f = Shown();
  QWidget* memo = Focused(f.ColorMemo);
  // A pause with nothing to send would hold up the next text, so the key is ignored while the
  // engine is at rest.
  QTest::keyClick(memo, Qt::Key_P, Qt::ControlModifier);
  EXPECT_FALSE(IsPaused()) << "nothing is being sent";
  QueueText("PARIS");
  // The engine must be under way before the second press, or that one would be ignored like the
  // first.
  clock.Step(100);
  QTest::keyClick(memo, Qt::Key_P, Qt::ControlModifier);
  EXPECT_TRUE(IsPaused());
  QTest::keyClick(memo, Qt::Key_R, Qt::ControlModifier);
  EXPECT_FALSE(IsPaused());
  EXPECT_TRUE(IsSending());
  EXPECT_TRUE(f.ColorMemo->Text().isEmpty());
}

TEST_F(KeyboardTest, TheCqButtonStartsTheCqCallWithMessageOne) {
  TMainForm& f = Shown();
  MessageText[1] = "CQ DE $C";  // after the settings are loaded
  f.CallEdit->setText(QStringLiteral("JA1ABC"));
  // Clicking goes through the button's own signal, so the connection to the CQ call is tested as
  // well.
  f.HemisphereButton10->click();
  clock.Step(20);
  EXPECT_TRUE(IsSending());
  // The call counts as a loop from its first round on.
  EXPECT_EQ(Keyer.LoopCount, 1);
  EXPECT_TRUE(f.ColorMemo->Text().isEmpty()) << "a CQ call is not shown";
}

// The speed box reads its text as typed; writing the speed back holds it
// within 1..60, and the engine, Prefs.Speed and the box end up equal.
TEST_F(KeyboardTest, TheSpeedBoxFollowsItsTextAsTyped) {
  TMainForm& f = Shown();
  QWidget* spin = Focused(f.WPMSpin);
  const auto retype = [&](const QString& text) {
    f.WPMSpin->selectAll();
    // keyClicks() with an empty string sends no events at all; the selected text is deleted with
    // Backspace to get an empty box.
    if (text.isEmpty()) QTest::keyClick(spin, Qt::Key_Backspace);
    QTest::keyClicks(spin, text);
  };
  f.WPMSpin->selectAll();
  // Each key takes effect by itself: the speed is 2 after the first digit and 25 after the second,
  // without Enter or a change of focus.
  QTest::keyClicks(spin, QStringLiteral("2"));
  EXPECT_EQ(Keyer.Wpm, 2);
  QTest::keyClicks(spin, QStringLiteral("5"));
  EXPECT_EQ(Keyer.Wpm, 25);

  // Text without a usable number counts as below the range and gives 1. The twelve digits exceed a
  // 32-bit integer and must still end at 60, not wrap round to something small.
  const struct {
    const char* Typed;
    int Wpm;
  } cases[] = {{"99", 60}, {"", 1}, {"x!", 1}, {"123456789012", 60}, {"7", 7}};
  for (const auto& c : cases) {
    retype(QString::fromLatin1(c.Typed));
    EXPECT_EQ(Keyer.Wpm, c.Wpm) << c.Typed;
    EXPECT_EQ(Prefs.Speed, c.Wpm) << c.Typed;
    // The box's own text is corrected too: after "99" it reads "60".
    EXPECT_EQ(f.WPMSpin->text(), QString::number(c.Wpm)) << c.Typed;
  }
  QTest::keyClick(spin, Qt::Key_Up);
  EXPECT_EQ(Keyer.Wpm, 8) << "the arrows change the speed too";
}

TEST_F(KeyboardTest, PasteQueuesTheClipboardUnchangedOnlyFromTheConsole) {
  TMainForm& f = Shown();
  QApplication::clipboard()->setText(QStringLiteral("cq a"));
  // Cleared here so that the check after the paste shows that pasting sets it; this flag is what
  // makes the refresh timer repaint.
  Keyer.CharSentFlag = false;
  Focused(f.ColorMemo);
  f.Paste1->trigger();
  EXPECT_EQ(f.ColorMemo->Text(), QStringLiteral("cq a"));
  // The comparison starts behind the first two characters and covers the space and the 'a', which
  // would be 'A' if the paste went through the typing rules.
  EXPECT_EQ(Queued().substr(2), " a") << "no case change: 'a' stays the prosign";
  EXPECT_TRUE(Keyer.CharSentFlag);

  // Empties the queue, so the later check can show that pasting into the other two boxes adds
  // nothing.
  AbortSending();
  Focused(f.LineEdit);
  f.Paste1->trigger();
  EXPECT_EQ(f.LineEdit->text(), QStringLiteral("cq a"));
  Focused(f.CallEdit);
  f.Paste1->trigger();
  EXPECT_TRUE(f.CallEdit->text().isEmpty());
  EXPECT_EQ(Queued(), "");
  EXPECT_EQ(f.ColorMemo->Text(), QStringLiteral("cq a"));
}

TEST_F(KeyboardTest, CopyAndSelectAllTakeTheConsoleWhicheverBoxHasTheFocus) {
  TMainForm& f = Shown();
  f.ColorMemo->setPlainText(QStringLiteral("CONSOLE"));
  f.LineEdit->setText(QStringLiteral("LINE"));
  Focused(f.LineEdit);
  // Gives the line editor a selection of its own, which a copy going by the focus would take
  // instead.
  f.LineEdit->selectAll();
  f.SelectAll1->trigger();
  f.Copy1->trigger();
  EXPECT_EQ(Clipboard(), QStringLiteral("CONSOLE"));
}

TEST_F(KeyboardTest, ClickPutsTheCaretAtTheEndOfTheTextBeforeAFinalLineBreak) {
  TMainForm& f = Shown();
  QWidget* line = Focused(f.LineEdit);
  QTest::keyClicks(line, QStringLiteral("ab"));
  QTest::keyClick(line, Qt::Key_Return);
  // The selection gives the click something to drop. The text is "AB" and a break, 3 characters,
  // so the caret belongs at 2.
  f.ColorMemo->selectAll();
  QTest::mouseClick(f.ColorMemo->viewport(), Qt::LeftButton);
  EXPECT_FALSE(f.ColorMemo->textCursor().hasSelection());
  EXPECT_EQ(f.ColorMemo->textCursor().position(), 2);
}

TEST_F(KeyboardTest, SaveProposesLogTxtThenTheLastNameAndReportsAFailure) {
  TMainForm& f = Shown();
  f.ColorMemo->setPlainText(QStringLiteral("CQ\nDE"));
  QStringList proposed;
  QString answer = QString::fromStdString(Path("first.txt"));
  // Stands in for the file dialog: it notes the proposed name and returns the current answer,
  // which the test changes between the saves.
  f.SetSaveDialog([&](const QString& name) {
    proposed << name;
    return answer;
  });
  f.Saveconsoletext1->trigger();
  EXPECT_EQ(ReadFile(Path("first.txt")), "CQ\r\nDE");
  // An empty answer writes nothing and also leaves the remembered name alone, so the third
  // proposal is still first.txt.
  answer.clear();  // cancelled
  f.Saveconsoletext1->trigger();
  answer = QString::fromStdString(Path("missing/log.txt"));
  f.Saveconsoletext1->trigger();
  EXPECT_EQ(proposed,
            (QStringList{QStringLiteral("log.txt"), QString::fromStdString(Path("first.txt")),
                         QString::fromStdString(Path("first.txt"))}));
  // The trigger has returned while the message box still exists as a child of the window, so
  // reporting does not block the caller.
  auto* box = f.findChild<QMessageBox*>();
  ASSERT_NE(box, nullptr);
  EXPECT_TRUE(box->text().contains(answer)) << box->text().toStdString();
  EXPECT_EQ(f.ColorMemo->Text(), QStringLiteral("CQ\nDE"));
}

TEST_F(KeyboardTest, ACharacterWithATwoByteFormReachesTheEngineAsItsTwoBytes) {
  TMainForm& f = Shown();
  // Both bytes get a code of their own for this test: without one, Queued() would show them as
  // '#'.
  SetCharCode(0x82, ".......");
  SetCharCode(0xA0, "-------");  // 'あ' is 0x82 0xA0
  QTest::keyClick(Focused(f.ColorMemo), Qt::Key_E);
  // QTest types ASCII only: the key event is made by hand.
  QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QStringLiteral("あ"));
  QApplication::sendEvent(f.ColorMemo, &press);
  // One character on the screen takes two slots in the queue, so the two counts differ from here
  // on.
  EXPECT_EQ(Queued(), "E\x82\xA0");
  EXPECT_EQ(f.ColorMemo->Text(), QStringLiteral("Eあ"));
}

TEST_F(KeyboardTest, InputMethodCommitsGoThroughTheKeyPressRulesOneByOne) {
  TMainForm& f = Shown();
  Focused(f.ColorMemo);
  QInputMethodEvent commit;
  // A commit has no Shift state, so its letters become upper case like unshifted keys, and the
  // backslash acts as a command and is not typed.
  commit.setCommitString(QStringLiteral("ab\\c"));
  QApplication::sendEvent(f.ColorMemo, &commit);
  EXPECT_EQ(Queued(), "ABC");
  EXPECT_EQ(f.ColorMemo->Text(), QStringLiteral("ABC"));
}

// Input far beyond what a text can hold is queued cut and shown whole,
// without a hang.
TEST_F(KeyboardTest, HugeClipboardTextAndHugeLinesAreQueuedCutTo255) {
  TMainForm& f = Shown();
  // 1048576 / 13 is 80659 whole repeats, a little over a million characters.
  const QString clip = QStringLiteral("TEST DE W1AW ").repeated((1 << 20) / 13);
  QApplication::clipboard()->setText(clip);
  Focused(f.ColorMemo);
  f.Paste1->trigger();
  // The queue takes the first 255 characters and drops the rest, while the console keeps the whole
  // text.
  EXPECT_EQ(Queued(), clip.left(255).toStdString());
  EXPECT_EQ(f.ColorMemo->Text(), clip);

  AbortSending();
  f.ColorMemo->clear();
  // 33333 repeats of 3 make 99999 characters. The full length is checked because QLineEdit limits
  // its text to 32767 characters by default.
  const QString line = QStringLiteral("CQ ").repeated(100000 / 3);
  f.LineEdit->setText(line);
  EXPECT_EQ(f.LineEdit->text(), line) << "the line editor holds the whole line";
  QTest::keyClick(Focused(f.LineEdit), Qt::Key_Return);
  EXPECT_EQ(Queued(), line.left(255).toStdString());
  EXPECT_EQ(f.ColorMemo->Text(), line + u'\n');
}

TEST_F(KeyboardTest, ALongLineWithoutACp932FormIsQueuedAsQuestionMarks) {
  TMainForm& f = Shown();
  // The accented letter has no CP932 form and is queued as '?'; the space behind it stays. The
  // console shows the original: 100000 characters and the break.
  f.LineEdit->setText(QStringLiteral("\u00E9 ").repeated(50000));
  QTest::keyClick(Focused(f.LineEdit), Qt::Key_Return);
  std::string expected;
  while (expected.size() < 255) expected += "? ";
  // The pattern grows by two, so the loop ends at 256 and one character too many is cut off.
  expected.resize(255);
  EXPECT_EQ(Queued(), expected);
  EXPECT_EQ(f.ColorMemo->Text().size(), 100001);
}

// Pixels of the console's text drawn in pure white, the unsent colour.
int WhitePixels(ColorMemo& memo) {
  memo.setCursorWidth(0);  // the blinking caret is left out
  const QImage image = memo.viewport()->grab().toImage();
  int white = 0;
  for (int y = 0; y < image.height(); ++y) {
    // The comparison is exact, so the blended pixels at the edges of letters do not count, and
    // aqua text gives 0.
    for (int x = 0; x < image.width(); ++x) white += image.pixel(x, y) == qRgb(255, 255, 255);
  }
  return white;
}

TEST_F(KeyboardTest, TypedTextIsWhiteAtOnceAndAquaOnceSent) {
  TMainForm& f = Shown();
  f.Timer1->stop();  // the test runs the timer's handler itself
  QTest::keyClicks(Focused(f.ColorMemo), QStringLiteral("ee"));
  EXPECT_GT(WhitePixels(*f.ColorMemo), 0);
  // Time enough for both letters to be keyed in full; the assertion on the pending count confirms
  // it.
  clock.Step(2000);
  ASSERT_EQ(PendingChars(), 0);
  EXPECT_TRUE(Keyer.CharSentFlag);
  f.Timer1Timer();
  // The handler takes the flag back after repainting, so the next sent character can raise it
  // again.
  EXPECT_FALSE(Keyer.CharSentFlag);
  EXPECT_EQ(WhitePixels(*f.ColorMemo), 0);
}

// The built-in table has no ',': the text ends there and what is queued
// behind it is lost. The console shows that rest grey, never as sent, and
// the status bar says why.
TEST_F(KeyboardTest, TextThatStopsAtACharacterWithNoCodeShowsItsLostRestGrey) {
  TMainForm& f = Shown();
  f.Timer1->stop();  // the test runs the timer's handler itself
  QTest::keyClicks(Focused(f.ColorMemo), QStringLiteral("e,tt"));
  ASSERT_EQ(f.ColorMemo->Text(), QStringLiteral("E,TT"));
  // While the characters are still queued, the comma is white like the others: the loss shows only
  // when the engine gets there.
  EXPECT_EQ(Inks(*f.ColorMemo), "WWWW");
  clock.Step(3000);
  ASSERT_EQ(PendingChars(), 0);
  f.Timer1Timer();
  // Only the E was keyed. The comma and both T's behind it make up the lost range, although the
  // pending count is 0 and would colour all of it aqua.
  EXPECT_EQ(Inks(*f.ColorMemo), "Aggg");
  EXPECT_EQ(f.StatusBar->Message(),
            QStringLiteral("Stopped at ',': no code for it (add it to TAVOK.COD)"));
  EXPECT_TRUE(f.StatusMessageTimer->isActive());

  // Typing on: the new text is sent, the lost text stays grey.
  QTest::keyClicks(f.ColorMemo, QStringLiteral("e"));
  clock.Step(3000);
  f.Timer1Timer();
  // The new letter lies behind the lost range and is coloured by the normal rule, so grey stays on
  // positions 1 to 3.
  EXPECT_EQ(Inks(*f.ColorMemo), "AgggA");
  // The message goes when its timer runs out (made short here).
  f.StatusMessageTimer->start(0);
  EXPECT_TRUE(QTest::qWaitFor([&] { return f.StatusBar->Message().isEmpty(); }));
  EXPECT_EQ(f.StatusBar->PanelText(0), QString()) << "the panels' texts were kept beneath";
}

}  // namespace
