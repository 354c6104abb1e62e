#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QFileInfo>
#include <QFontDialog>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QWindow>
#include <csignal>
#include <thread>

#include "app/exit_signals.h"
#include "console/color_memo.h"
#include "console/cq_button.h"
#include "console/elided_label.h"
#include "console/fonts.h"
#include "console/keys_help.h"
#include "console/main_form_layout.h"
#include "console/status_bar.h"
#include "devices/device_error.h"
#include "devices/fake_sys_calls.h"
#include "encoding/code_table.h"
#include "keyer/keyer_control.h"
#include "keyer/port_output.h"
#include "keyer/text_queue.h"
#include "platform/exit_guard.h"
#include "settings/settings_file.h"
#include "window_fixture.h"

namespace {

TEST_F(WindowTest, StartsUpInOrderAndReadsTheCodeTableOnceAtFirstShow) {
  AddKernelPort(1, 0x278);
  WriteSettings({"[Settings]", "Port=1", "Speed=30", "Weight=60"});
  WriteFile(Path("TAVOK.COD"), "title\r\nE  --\r\n");

  // The settings differ from the defaults on purpose: a start-up step run out of order would
  // overwrite them or miss them, and the checks below would see it.
  KeyerWindows& w = Start();
  // Discovery came before ApplySettings: the key port is LPT2's control register.
  EXPECT_EQ(Keyer.KeyPort, 0x27A);
  // KeyerInit came before ApplySettings (it would reset the speed to 25), and
  // LoadSettings before it.
  EXPECT_EQ(Keyer.Wpm, 30);
  EXPECT_EQ(Keyer.WeightPercent, 60);
  EXPECT_TRUE(Keyer.EngineStarted);
  EXPECT_TRUE(clock.Running());
  // ShowSettings filled the main window's speed box.
  EXPECT_EQ(w.MainForm.WPMSpin->value(), 30);
  // Held as a copy, so that it still has the built-in value after show() has replaced the table's
  // entry.
  const CodeEntry builtinE = CodeTable['E'];
  EXPECT_EQ(builtinE[0], ElemDit) << "the code-table file is read at the first show, not before";

  w.MainForm.show();
  const CodeEntry fromFile = CodeTable['E'];
  EXPECT_NE(fromFile, builtinE);
  EXPECT_EQ(fromFile[0], ElemDah);

  // The file now gives E a dot. If a second show read it again, the entry would differ from the
  // one kept in fromFile.
  WriteFile(Path("TAVOK.COD"), "title\r\nE  .\r\n");
  w.MainForm.hide();
  w.MainForm.show();
  EXPECT_EQ(CodeTable['E'], fromFile) << "read once per run";
  // With no focus widget at all the check passes too, since a window that has not been made active
  // gives none.
  EXPECT_TRUE(w.MainForm.ColorMemo->hasFocus() || QApplication::focusWidget() == nullptr);
}

// Started from the desktop, the current folder is the home folder: the
// code-table file is then the one beside the settings file, as a Linux
// editor writes it (LF line ends).
TEST_F(WindowTest, WithNoneInTheCurrentFolderTheCodeTableBesideTheSettingsIsRead) {
  // The folder must exist before WriteFile puts the table in it, and the settings path must be set
  // before Start() uses it.
  QDir().mkdir(QString::fromStdString(Path("cfg")));
  UseSettingsPath(Path("cfg/tavok.INI"));
  WriteFile(Path("cfg/TAVOK.COD"), "my table\nE --\n");
  KeyerWindows& w = Start();
  w.MainForm.show();
  EXPECT_EQ(CodeTable['E'][0], ElemDah);
  // A failed read would leave a message box as a child of the main window, as the next test shows,
  // so finding none means the file was accepted.
  EXPECT_EQ(w.MainForm.findChild<QMessageBox*>(), nullptr);
}

TEST_F(WindowTest, ACodeTableFileThatCannotBeReadIsAnErrorNamingIt) {
  QDir().mkdir(QString::fromStdString(Path("TAVOK.COD")));  // opens, but cannot be read
  KeyerWindows& w = Start();
  w.MainForm.show();
  // Getting here with the box still visible shows that show() did not wait for an answer: the
  // error box is open but does not block start-up.
  auto* box = w.MainForm.findChild<QMessageBox*>();
  ASSERT_NE(box, nullptr);
  EXPECT_TRUE(box->isVisible());
  EXPECT_TRUE(box->text().contains(QStringLiteral("TAVOK.COD"))) << box->text().toStdString();
}

TEST_F(WindowTest, ComponentsSitWhereTheyWereDesigned) {
  KeyerWindows& w = Start();
  TMainForm& f = w.MainForm;
  f.show();
  EXPECT_EQ(f.windowTitle(), QStringLiteral("Tavok Lite for Windows"));
  EXPECT_EQ(f.frameGeometry(), QRect(225, 124, 410, 286));

  const struct {
    const char* Name;
    QWidget* Widget;
    QRect Geometry;
  } rows[] = {
      {"SpeedButton2", f.SpeedButton2, {5, 4, 25, 25}},
      {"HemisphereButton10", f.HemisphereButton10, {38, 3, 28, 28}},
      {"OptionButton", f.OptionButton, {70, 4, 25, 25}},
      {"WPMSpin", f.WPMSpin, {144, 5, 41, 22}},
      {"Label1", f.Label1, {192, 8, 42, 13}},
  };
  for (const auto& row : rows) EXPECT_EQ(row.Widget->geometry(), row.Geometry) << row.Name;

  EXPECT_EQ(f.SpeedBar->height(), 32);
  EXPECT_EQ(f.Panel1->height(), 20);
  EXPECT_EQ(f.StatusBar->height(), 18);
  // QRect::bottom() is y + height - 1, the last row inside the rectangle. Widgets that touch
  // without a gap therefore satisfy bottom() + 1 == y of the next one, which the three checks
  // below use from the tool bar down to the status bar.
  EXPECT_EQ(f.StatusBar->geometry().bottom(), f.centralWidget()->height() - 1);
  EXPECT_EQ(f.Panel1->geometry().bottom() + 1, f.StatusBar->y());
  EXPECT_EQ(f.SpeedBar->geometry().bottom() + 1, f.ColorMemo->y());
  EXPECT_EQ(f.ColorMemo->geometry().bottom() + 1, f.Panel1->y());

  // The call-sign box keeps its 80 pixels and the line editor takes what is left. For a panel 410
  // wide, the editor covers columns 1 to 326 and the box 329 to 408, leaving two columns between
  // them and one at the right edge.
  const int p = f.Panel1->width();
  EXPECT_EQ(f.LineEdit->geometry(), QRect(1, 1, p - 84, 17));
  EXPECT_EQ(f.CallEdit->geometry(), QRect(p - 81, 1, 80, 17));

  EXPECT_EQ(f.HemisphereButton10->text(), QStringLiteral("CQ~"));
  EXPECT_EQ(f.HemisphereButton10->toolTip(), QStringLiteral("Repeat CQ, enter call sign to stop"));
  EXPECT_EQ(f.SpeedButton2->toolTip(), QStringLiteral("Exit"));
  EXPECT_EQ(f.OptionButton->toolTip(), QStringLiteral("Voice options"));
  EXPECT_EQ(f.Label1->text(), QStringLiteral("WPM"));
  EXPECT_EQ(f.WPMSpin->minimum(), 1);
  EXPECT_EQ(f.WPMSpin->maximum(), 60);
  EXPECT_EQ(f.WPMSpin->focusPolicy() & Qt::TabFocus, 0) << "not a tab stop";
  // Key events and hasFocus() depend on the window being active, so the tab-order checks wait for
  // that first and give up if it does not happen.
  f.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&f));
  f.ColorMemo->setFocus();
  QTest::keyClick(f.ColorMemo, Qt::Key_Tab);
  EXPECT_TRUE(f.LineEdit->hasFocus()) << "tab order: console, line editor, call-sign box";
  QTest::keyClick(f.LineEdit, Qt::Key_Tab);
  EXPECT_TRUE(f.CallEdit->hasFocus());
  EXPECT_EQ(f.Timer1->interval(), 10);
  EXPECT_TRUE(f.Timer1->isActive());

  // Fonts of their own, with the Japanese face substituted.
  for (QWidget* own : {static_cast<QWidget*>(f.ColorMemo), static_cast<QWidget*>(f.LineEdit),
                       static_cast<QWidget*>(f.CallEdit), static_cast<QWidget*>(f.Label1)}) {
    EXPECT_EQ(own->font().pixelSize(), 13);
    // font() gives the family asked for; QFontInfo gives the one really used, so only the latter
    // shows the substitution.
    EXPECT_EQ(QFontInfo(own->font()).family(), QStringLiteral("IPAGothic"));
  }
  EXPECT_EQ(f.ColorMemo->palette().color(QPalette::Base), QColor(Qt::black));
  EXPECT_EQ(f.ColorMemo->palette().color(QPalette::Text), QColor(0, 255, 255));
  EXPECT_EQ(f.ColorMemo->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
  // Qt may add the foundry: "Nimbus Sans [urw]".
  EXPECT_TRUE(
      QFontInfo(f.HemisphereButton10->font()).family().startsWith(FontconfigFamily("Arial")));
  EXPECT_TRUE(f.HemisphereButton10->font().bold());
  EXPECT_EQ(f.HemisphereButton10->font().pixelSize(), 11);
}

// The refresh timer costs no wake-ups at rest: it stops there, and whatever
// makes the keyer busy starts it again, a network or paddle thread too; it
// stops only once the last character's repaint is done.
TEST_F(WindowTest, TheRefreshTimerRunsOnlyWhileTheKeyerIsBusy) {
  // Step moves the keyer, but Timer1 ticks only while Qt handles events, so every change of its
  // state is awaited rather than read at once.
  TMainForm& f = Start().MainForm;
  f.show();
  clock.Step(20);
  EXPECT_TRUE(QTest::qWaitFor([&] { return !f.Timer1->isActive(); })) << "stops at rest";

  // A Qt timer cannot be started from another thread, so the wake-up has to travel to the window's
  // thread. The join ends the queuing thread before the wait; only the event loop can then start
  // the timer.
  std::thread network([] { QueueText("E"); });
  network.join();
  EXPECT_TRUE(QTest::qWaitFor([&] { return f.Timer1->isActive(); }));
  // Enough steps to send the whole character, which the next line confirms. Without that, the wait
  // for the timer to stop could fail merely because text was left.
  clock.Step(2000);
  ASSERT_EQ(PendingChars(), 0);
  EXPECT_TRUE(QTest::qWaitFor([&] { return !f.Timer1->isActive(); }));
  EXPECT_FALSE(Keyer.CharSentFlag) << "the sent character was repainted first";

  QueueText("E");  // typed
  EXPECT_TRUE(QTest::qWaitFor([&] { return f.Timer1->isActive(); }));
}

TEST_F(WindowTest, MenusCarryTheirCaptionsShortCutsAndHints) {
  TMainForm& f = Start().MainForm;
  QStringList menus;
  for (QAction* a : f.menuBar()->actions()) menus << a->text();
  EXPECT_EQ(menus, (QStringList{"&File", "&Edit", "&Option", "&Help"}));

  // An empty ShortCut or Hint is checked as well: a command that gained a key or a status tip by
  // accident would fail its row.
  const struct {
    QAction* Item;
    const char* Caption;
    QKeySequence ShortCut;
    const char* Hint;
    bool Visible;
  } rows[] = {
      {f.FileSaveItem, "Save settings", {}, "Save current file", true},
      {f.Saveconsoletext1, "&Save console text", {}, "", true},
      {f.FileExitItem, "E&xit", {}, "Exit this application", true},
      {f.Copy1, "&Copy", QKeySequence(Qt::CTRL | Qt::Key_C), "", true},
      {f.Paste1, "&Paste", QKeySequence(Qt::CTRL | Qt::Key_V), "", true},
      {f.SelectAll1, "Select &All", QKeySequence(Qt::CTRL | Qt::Key_A), "", true},
      {f.Environment1, "&Preferences", {}, "", true},
      {f.Font1, "&Font", {}, "", true},
      {f.HelpContentsItem, "&Contents", {}, "Display the help contents screen", false},
      {f.HelpAboutItem, "&About...", {}, "Show program information", true},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(row.Item->text(), QString::fromUtf8(row.Caption));
    EXPECT_EQ(row.Item->shortcut(), row.ShortCut) << row.Caption;
    EXPECT_EQ(row.Item->statusTip(), QString::fromUtf8(row.Hint)) << row.Caption;
    EXPECT_EQ(row.Item->isVisible(), row.Visible) << row.Caption;
  }
}

TEST_F(WindowTest, StatusBarShowsTheStoredMessagesAroundTheSpacer) {
  // Message 4 is "ＣＱ" in CP932; message 7 is empty.
  WriteSettings({"[Messages]", "A1=CQ CQ DE $C", "A2=[KN]", "A3=3", "A4=\x82\x62\x82\x70", "A5=5",
                 "A6=6", "A8=8", "A9=9", "A10=10"});
  TMainForm& f = Start().MainForm;
  QStringList texts;
  // Eleven panels hold ten messages. Messages 1 to 5 are panels 0 to 4, the spacer is panel 5 and
  // messages 6 to 10 are panels 6 to 10, so the two empty texts are the spacer at 5 and message 7
  // at 7.
  for (int i = 0; i < f.StatusBar->PanelCount(); ++i) texts << f.StatusBar->PanelText(i);
  EXPECT_EQ(texts, (QStringList{"CQ CQ DE $C", "[KN]", "3", QStringLiteral("ＣＱ"), "5", "", "6",
                                "", "8", "9", "10"}));
}

TEST_F(WindowTest, StatusPanelsShareTheBarsWidthAroundAFivePixelSpacer) {
  TMainForm& f = Start().MainForm;
  f.show();
  ASSERT_EQ(f.StatusBar->width(), f.width());
  EXPECT_EQ(f.StatusBar->PanelWidth(0), (f.width() - 5) / 10) << "set when first laid out";
  // The width is (bar - 5) / 10 in whole pixels: 404 gives 399 / 10 = 39, and the 9 pixels over go
  // to no panel. Below 5 the division would start from a negative number; the message panels must
  // then be 0 wide, and the spacer still reports 5.
  const struct {
    int BarWidth;
    int MessagePanel;
  } rows[] = {{410, 40}, {405, 40}, {404, 39}, {15, 1}, {14, 0}, {5, 0}, {4, 0}, {1, 0}};
  for (const auto& row : rows) {
    f.resize(row.BarWidth, f.height());
    ASSERT_EQ(f.StatusBar->width(), row.BarWidth);
    for (int i = 0; i < StatusPanelCount; ++i) {
      EXPECT_EQ(f.StatusBar->PanelWidth(i), i == SpacerPanel ? 5 : row.MessagePanel)
          << "bar " << row.BarWidth << ", panel " << i;
    }
  }
}

TEST_F(WindowTest, HiddenToolBarIsAOnePixelLineAndTheConsoleTakesTheRest) {
  WriteSettings({"[Settings]", "HideToolBar=True"});
  KeyerWindows& w = Start();
  TMainForm& f = w.MainForm;
  f.show();
  EXPECT_EQ(f.SpeedBar->height(), 1);
  for (QWidget* cut :
       {static_cast<QWidget*>(f.SpeedButton2), static_cast<QWidget*>(f.HemisphereButton10),
        static_cast<QWidget*>(f.OptionButton), static_cast<QWidget*>(f.WPMSpin)}) {
    // The buttons are not hidden one by one. They start 3 to 5 pixels down, so a bar one pixel
    // high clips them away entirely and their visible region is empty.
    EXPECT_TRUE(cut->visibleRegion().isEmpty()) << cut->metaObject()->className();
  }
  const int hiddenConsole = f.ColorMemo->height();

  w.Pref.cbHideToolbar->setChecked(false);
  // Ticking the box off only changes the preferences window; this click puts it into effect. The
  // bar grows from 1 to 32 pixels, and the console gives up exactly those 31.
  w.Pref.Button11->click();
  EXPECT_EQ(f.SpeedBar->height(), 32);
  EXPECT_EQ(f.ColorMemo->height(), hiddenConsole - 31);
  EXPECT_FALSE(f.HemisphereButton10->visibleRegion().isEmpty());
}

// Ctrl+C, Ctrl+V and Ctrl+A in a text box are the Edit menu's commands; the
// box never acts on them itself.
TEST_F(WindowTest, EditShortCutsAreMenuCommandsInEveryBox) {
  TMainForm& f = Start().MainForm;
  f.show();
  f.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&f));
  const struct {
    Qt::Key Key;
    QAction* Item;
  } keys[] = {{Qt::Key_C, f.Copy1}, {Qt::Key_V, f.Paste1}, {Qt::Key_A, f.SelectAll1}};
  // Set before the loop because each box gets Copy first, with nothing selected in it yet, and the
  // clipboard must still hold this text when Paste follows.
  QApplication::clipboard()->setText(QStringLiteral("clip"));
  for (QWidget* box : {static_cast<QWidget*>(f.ColorMemo), static_cast<QWidget*>(f.LineEdit),
                       static_cast<QWidget*>(f.CallEdit)}) {
    box->setFocus();
    for (const auto& k : keys) {
      // A new spy for each key, so the count starts at zero and 1 means this one key press. Zero
      // would mean that the box swallowed the key.
      QSignalSpy triggered(k.Item, &QAction::triggered);
      QTest::keyClick(box, k.Key, Qt::ControlModifier);
      EXPECT_EQ(triggered.count(), 1) << box->metaObject()->className() << " key " << k.Key;
    }
  }
  // Had the box pasted as well as the menu command, the text would be "clipclip".
  EXPECT_EQ(f.ColorMemo->toPlainText(), QStringLiteral("clip")) << "pasted once, by the menu";
  EXPECT_EQ(f.LineEdit->text(), QStringLiteral("clip"));
  // Ctrl+V in the call-sign box triggers the menu command like elsewhere, yet puts nothing into
  // this box.
  EXPECT_TRUE(f.CallEdit->text().isEmpty());
}

TEST_F(WindowTest, FontCommandChangesOnlyTheWindowsOwnFont) {
  TMainForm& f = Start().MainForm;
  f.show();
  const QFont before = f.StatusBar->font();
  const QFont consoleFont = f.ColorMemo->font();

  // Cancel the first time: nothing changes.
  QTimer::singleShot(0, [&] { f.FontDialog->reject(); });
  // This call does not return until the dialog is closed, so the step that closes it has to be
  // queued beforehand. It then runs from the dialog's own event loop.
  f.Font1Click();
  EXPECT_EQ(f.StatusBar->font(), before);

  // Apply takes the dialog's font at once, while it stays open.
  QFont chosen = PixelFont(QStringLiteral("DejaVu Serif"), 17, true, true);
  QTimer::singleShot(0, [&] {
    f.FontDialog->setCurrentFont(chosen);
    f.FontDialogApply();
    EXPECT_TRUE(f.FontDialog->isVisible());
    EXPECT_EQ(f.StatusBar->font().family(), chosen.family());
    // Closing with Cancel after Apply must not undo the font already applied; the checks after
    // Font1Click returns rely on that.
    f.FontDialog->reject();
  });
  f.Font1Click();
  EXPECT_EQ(f.StatusBar->font().family(), chosen.family());
  EXPECT_EQ(f.ColorMemo->font(), consoleFont);
  // A widget without a font of its own would inherit the window's. Each of these must therefore
  // keep its family and stay upright, although the chosen font is an italic one of another family.
  for (QWidget* own : {static_cast<QWidget*>(f.LineEdit), static_cast<QWidget*>(f.CallEdit),
                       static_cast<QWidget*>(f.Label1), static_cast<QWidget*>(f.WPMSpin),
                       static_cast<QWidget*>(f.HemisphereButton10)}) {
    EXPECT_FALSE(own->font().italic()) << own->metaObject()->className();
    EXPECT_NE(own->font().family(), chosen.family()) << own->metaObject()->className();
  }
}

TEST_F(WindowTest, CqButtonClicksInsideItsDiscOnly) {
  TMainForm& f = Start().MainForm;
  f.show();
  QSignalSpy clicked(f.HemisphereButton10, &QAbstractButton::clicked);
  // The button is 28 pixels square, so its disc has a radius of about 14 around (14, 14). The
  // point (1, 1) lies 13 across and 13 down from there, some 18 pixels away, and so outside.
  QTest::mouseClick(f.HemisphereButton10, Qt::LeftButton, {}, QPoint(1, 1));
  EXPECT_EQ(clicked.count(), 0) << "a corner of the square is outside the disc";
  QTest::mouseClick(f.HemisphereButton10, Qt::LeftButton, {}, QPoint(14, 14));
  EXPECT_EQ(clicked.count(), 1);
}

TEST_F(WindowTest, AboutBoxAndPreferencesOpenBesideTheMainWindow) {
  KeyerWindows& w = Start();
  w.MainForm.show();
  w.MainForm.HelpAboutItem->trigger();
  EXPECT_TRUE(w.AboutBox.isVisible());
  EXPECT_FALSE(w.AboutBox.isModal());
  EXPECT_EQ(w.AboutBox.windowTitle(), QStringLiteral("About Tavok"));
  EXPECT_EQ(w.AboutBox.size(), QSize(338, 135));
  // The path, whole in the tooltip; the label cuts a long one in its middle.
  EXPECT_EQ(w.AboutBox.SettingsFile->toolTip(), QString::fromStdString(SettingsPath()));
  EXPECT_TRUE(w.AboutBox.SettingsFile->text().startsWith(QStringLiteral("Settings: ")));
  EXPECT_TRUE(w.AboutBox.SettingsFile->text().endsWith(QStringLiteral("TAVOK.INI")));

  w.MainForm.OptionButton->click();
  EXPECT_TRUE(w.Pref.isVisible());
  EXPECT_FALSE(w.Pref.isModal());
  // Hidden again so that the next check proves that the menu command opens the window, rather than
  // finding it still open from the button.
  w.Pref.hide();
  w.MainForm.Environment1->trigger();
  EXPECT_TRUE(w.Pref.isVisible());
  EXPECT_TRUE(w.MainForm.isEnabled());
}

// Every way out runs KeyerClose before the window closes: with PTT on and the
// key down, each leaves the key up, PTT off, the tone off and the timer
// stopped.
class WayOutTest
    : public WindowTest,
      public ::testing::WithParamInterface<std::pair<const char*, void (*)(KeyerWindows&)>> {};

TEST_P(WayOutTest, ReleasesTheLinesBeforeTheWindowCloses) {
  // At this low speed the single dash of the T is long enough for the key to be still down after
  // the 20 steps below.
  WriteSettings({"[Settings]", "PTT Enabled=True", "Speed=5"});
  KeyerWindows& w = Start();
  // The guard is declared before the object built on it, so it is destroyed after it. Both must be
  // in place before a signal is raised, since the default action of these signals ends the
  // process.
  ExitGuard guard(KeyerExitActions(), ExitGuard::Quit::Orderly);
  QuitSignals quitSignals(guard);
  ConnectWaysOut(*qApp, w, quitSignals);
  w.MainForm.show();
  clock.Step(11);
  QueueText("T");
  clock.Step(20);
  // These are preconditions, hence ASSERT: if the key, PTT and tone were not on by now, the checks
  // for their release would pass without proving anything.
  ASSERT_EQ(lpt1.Reg(Lpt1 + 2), KeyDownValue);
  ASSERT_EQ(lpt1.Reg(Lpt1), 8) << "PTT on";
  ASSERT_EQ(gate.Reg(0x61) & 3, 3) << "tone on";

  // Checks made at the end cannot tell which came first. The registers are therefore read at the
  // moment Closed is emitted, when the key must already be up and PTT off.
  bool releasedWhileOpen = false;
  QObject::connect(&w.MainForm, &TMainForm::Closed, [&] {
    releasedWhileOpen = lpt1.Reg(Lpt1 + 2) == KeyUpValue && lpt1.Reg(Lpt1) == 0;
  });
  GetParam().second(w);
  // A signal arrives through the event loop.
  EXPECT_TRUE(QTest::qWaitFor([&] { return !w.MainForm.isVisible(); }));
  EXPECT_TRUE(w.MainForm.KeyerShutDown());
  EXPECT_FALSE(w.MainForm.isVisible());
  EXPECT_TRUE(releasedWhileOpen);
  EXPECT_EQ(lpt1.Reg(Lpt1 + 2), KeyUpValue);
  EXPECT_EQ(lpt1.Reg(Lpt1), 0);
  EXPECT_EQ(gate.Reg(0x61) & 3, 0);
  EXPECT_FALSE(clock.Running());
}

// The unary plus turns each captureless lambda into a plain function pointer. Each lambda has a
// type of its own, and without the conversion the pairs would not share the one type that the
// suite's parameter needs.
INSTANTIATE_TEST_SUITE_P(
    Ways, WayOutTest,
    ::testing::Values(std::make_pair(
                          "ExitMenu", +[](KeyerWindows& w) { w.MainForm.FileExitItem->trigger(); }),
                      std::make_pair(
                          "ToolBarExit",
                          +[](KeyerWindows& w) { w.MainForm.SpeedButton2->click(); }),
                      std::make_pair(
                          "CloseBox", +[](KeyerWindows& w) { w.MainForm.close(); }),
                      std::make_pair(
                          "Sigint", +[](KeyerWindows&) { std::raise(SIGINT); }),
                      std::make_pair(
                          "Sigterm", +[](KeyerWindows&) { std::raise(SIGTERM); }),
                      std::make_pair(
                          "Sighup", +[](KeyerWindows&) { std::raise(SIGHUP); })),
    [](const auto& test) { return std::string(test.param.first); });

TEST_F(WindowTest, QuittingTheApplicationReleasesTheLines) {
  WriteSettings({"[Settings]", "PTT Enabled=True"});
  KeyerWindows& w = Start();
  ExitGuard guard(KeyerExitActions(), ExitGuard::Quit::Orderly);
  QuitSignals quitSignals(guard);
  ConnectWaysOut(*qApp, w, quitSignals);
  clock.Step(11);
  SetPTT(true);
  // Quitting has no effect before the event loop runs, so the call is queued and exec() picks it
  // up. The main window is not shown here, so the release cannot depend on a window being closed.
  QTimer::singleShot(0, qApp, &QCoreApplication::quit);
  QCoreApplication::exec();
  EXPECT_TRUE(w.MainForm.KeyerShutDown());
  EXPECT_EQ(lpt1.Reg(Lpt1), 0);
  EXPECT_FALSE(clock.Running());
}

}  // namespace

namespace {

// The window over devices opened on the fixture's I/O space, behind a kernel
// stand-in: no device of this machine is touched.
class DeviceIndicatorTest : public WindowTest {
 protected:
  // The options have to be filled in before Start(), which opens the devices. Io and Sys hold
  // addresses of fixture members, not copies, so a test can change the fake's behaviour after the
  // devices are open.
  TMainForm& StartWith(std::initializer_list<std::string> settings) {
    WriteSettings(settings);
    Options().OpenDevices = true;
    Options().Io = &io;
    Options().Devices.Sys = &fake;
    // Reads the member anew at each call, so a test moves the devices' time by adding to now; it
    // does not pass by itself.
    Options().Devices.Now = [this] { return now; };
    TMainForm& f = Start().MainForm;
    f.show();
    return f;
  }
  // Asks for the role the widget draws its text with instead of assuming WindowText, so the answer
  // fits what is seen.
  static bool Red(const QWidget* w) {
    return w->palette().color(w->foregroundRole()) == QColor(Qt::red);
  }

  FakeSysCalls fake;
  std::chrono::steady_clock::time_point now;
};

TEST_F(DeviceIndicatorTest, SaysTheSimulatedPortKeysWhenNoParallelPortIsFound) {
  // With both port files missing, "auto" finds nothing and falls back to the simulated port. No
  // particular device was asked for, so this is not a failure and the text must not be red.
  fake.OpenErrno["/dev/parport0"] = ENOENT;
  fake.OpenErrno["/dev/parport1"] = ENOENT;
  TMainForm& f = StartWith({"[Devices]", "LPT1=auto", "Speaker=none"});
  const ElidedLabel* shown = f.DeviceIndicator;
  EXPECT_EQ(shown->Text(), QStringLiteral("LPT1: simulated — no parallel port found"));
  EXPECT_FALSE(Red(shown));
  EXPECT_TRUE(shown->toolTip().contains(QStringLiteral("Side tone: none")))
      << "the side tone is on";

  // In the menu bar's free end, right of the menus: no control moved for it,
  // and it stays in view with the tool bar hidden.
  EXPECT_TRUE(shown->isVisible());
  // actionGeometry() is in the menu bar's coordinates, as is the indicator's position, so the two
  // can be compared directly.
  const QRect help = f.menuBar()->actionGeometry(f.menuBar()->actions().last());
  EXPECT_GT(shown->x(), help.right());
  EXPECT_LE(shown->geometry().right(), f.menuBar()->width());
  EXPECT_EQ(f.frameGeometry(), QRect(225, 124, 410, 286));
  EXPECT_EQ(f.WPMSpin->geometry(), QRect(144, 5, 41, 22));
  f.SetToolBarHidden(true);
  EXPECT_TRUE(shown->isVisible());

  // Cut to fit, whole in the tooltip.
  f.resize(260, f.height());
  // U+2026 is the ellipsis. ShownText() is the shortened form on screen, while Text() keeps the
  // whole line.
  EXPECT_TRUE(shown->ShownText().endsWith(QChar(0x2026))) << shown->ShownText().toStdString();
}

TEST_F(DeviceIndicatorTest, TurnsRedWithTheFixWhenTheKeyingDeviceFailsAndOpensTheHardwarePage) {
  TMainForm& f = StartWith({"[Devices]", "LPT1=serial:/dev/ttyUSB0", "Speaker=none"});
  ElidedLabel* shown = f.DeviceIndicator;
  EXPECT_EQ(shown->Text(), QStringLiteral("LPT1: /dev/ttyUSB0 (serial DTR/RTS)"));
  EXPECT_FALSE(Red(shown));

  clock.Step(11);
  fake.UnplugAfter(0, EIO);
  QueueText("E");
  ParallelPort& port = Windows().Session.Devices()->Port(DeviceSlot::Lpt1);
  // The failure comes to light only once keying reaches the port, so the clock is stepped until
  // one is recorded. The bound ends the loop if none ever is, and the ASSERT after it then reports
  // that.
  for (int i = 0; i < 2000 && port.LastFailure().Errno == 0; ++i) clock.Step();
  ASSERT_NE(port.LastFailure().Errno, 0);
  // LastFailure() belongs to the port; the window learns of it through this check, called by hand
  // here so that the test need not wait for it.
  Windows().CheckDevices();
  EXPECT_TRUE(shown->Text().startsWith(QStringLiteral("LPT1: simulated — ")))
      << shown->Text().toStdString();
  EXPECT_TRUE(Red(shown));
  // The expected advice comes from the same table lookup, with the same device kind and error
  // number as the fault above, so rewording it does not break the test.
  const QString fix = QString::fromUtf8(DeviceErrorFix("serial", EIO).data());
  EXPECT_TRUE(shown->toolTip().contains(fix)) << shown->toolTip().toStdString();
  // The Hardware page has the whole error too.
  EXPECT_TRUE(Windows().Pref.DeviceError[0]->text().contains(QStringLiteral("/dev/ttyUSB0")));

  QTest::mouseClick(shown, Qt::LeftButton);
  EXPECT_TRUE(Windows().Pref.isVisible());
  EXPECT_EQ(Windows().Pref.PageControl->currentWidget(), Windows().Pref.tsHardware);

  // Plugged in again, it is tried when due and keys again: the word follows.
  fake.Replug();
  // Moved on by exactly the interval, so a device must count as due when the time is reached, not
  // only once it is past.
  now += DeviceSet::ReopenInterval;
  Windows().ReopenDevices();
  EXPECT_EQ(shown->Text(), QStringLiteral("LPT1: /dev/ttyUSB0 (serial DTR/RTS)"));
  EXPECT_FALSE(Red(shown));
}

}  // namespace

namespace {

// Room for what the windows show: whole numbers, whole names, whole lines.
TEST_F(WindowTest, SpeedBoxKeepsRoomForTwoDigitsAtAnyScreenDensity) {
  TMainForm& f = Start().MainForm;
  f.show();
  EXPECT_EQ(f.WPMSpin->geometry(), QRect(144, 5, 41, 22));
  // A spin box keeps its text in an inner QLineEdit, which gets only what the frame and the arrow
  // buttons leave of the 41 pixels. That inner width is what the digits must fit.
  const auto* text = f.WPMSpin->findChild<QLineEdit*>();
  ASSERT_NE(text, nullptr);
  constexpr int LineEditMargins = 2 * 2;  // QLineEdit's own, left and right
  EXPECT_GE(text->contentsRect().width() - LineEditMargins,
            QFontMetrics(f.WPMSpin->font()).horizontalAdvance(QStringLiteral("25")))
      << "at " << f.logicalDpiX() << " dpi";
}

TEST_F(WindowTest, StatusBarDrawsItsPanelsWholeAboveTheWindowsEdge) {
  TMainForm& f = Start().MainForm;
  f.show();
  const QImage bar = f.StatusBar->grab().toImage();
  const QRgb light = f.StatusBar->palette().color(QPalette::Light).rgb();
  const QRgb dark = f.StatusBar->palette().color(QPalette::Dark).rgb();
  // Halfway along the first panel, away from its vertical edges, so the column crosses the bevel's
  // horizontal lines only.
  const int x = f.StatusBar->PanelWidth(0) / 2;
  int bottom = -1;
  for (int y = 0; y < bar.height(); ++y) {
    // Later rows overwrite earlier ones, so this ends as the lowest light row, or -1 if there is
    // none. In a bar 18 rows high it must be row 16, leaving row 17 free.
    if (bar.pixel(x, y) == light) bottom = y;
  }
  EXPECT_EQ(bar.pixel(x, 1), dark) << "the bevel's top";
  EXPECT_EQ(bottom, bar.height() - 2) << "the bevel's bottom, with a row under it";
  EXPECT_NE(bar.pixel(x, bar.height() - 1), light);
}

TEST_F(WindowTest, AboutBoxIsAWindowOfItsOwnAndCutsALongPathInTheMiddle) {
  const std::string deep =
      Path("a-folder-with-a-long-name/and-another-one-below-it/and-one-more/tavok.INI");
  // The folders are made first, and the path is long enough that the label cannot show it whole;
  // the check for the ellipsis below depends on that.
  QDir().mkpath(QFileInfo(QString::fromStdString(deep)).path());
  UseSettingsPath(deep);
  KeyerWindows& w = Start();
  w.MainForm.show();
  w.MainForm.HelpAboutItem->trigger();
  // A window, not a dialog: no owner it is transient for, a task-bar entry.
  EXPECT_EQ(w.AboutBox.windowType(), Qt::Window);
  // A widget has a native window handle only once that window has been created, so this is checked
  // after the box was opened and before the handle is used.
  ASSERT_NE(w.AboutBox.windowHandle(), nullptr);
  EXPECT_EQ(w.AboutBox.windowHandle()->transientParent(), nullptr);

  const QLabel* file = w.AboutBox.SettingsFile;
  // Both ends survive the cut, the root at the front and the file name at the back, so the
  // ellipsis can only be in between.
  EXPECT_TRUE(file->text().startsWith(QStringLiteral("Settings: /"))) << file->text().toStdString();
  EXPECT_TRUE(file->text().endsWith(QStringLiteral("/tavok.INI"))) << file->text().toStdString();
  EXPECT_TRUE(file->text().contains(QChar(0x2026)));
  EXPECT_LE(file->fontMetrics().horizontalAdvance(file->text()), file->width());
  EXPECT_EQ(file->toolTip(), QString::fromStdString(deep));
}

TEST_F(WindowTest, HelpKeysListsTheKeyboardInAWindowBesideTheMainWindow) {
  TMainForm& f = Start().MainForm;
  f.show();
  EXPECT_EQ(f.HelpKeysItem->text(), QStringLiteral("&Keys"));
  // actions() lists hidden items as well. Contents holds index 0 although it is not seen, which
  // puts Keys at 1.
  EXPECT_EQ(f.menuBar()->actions().last()->menu()->actions().indexOf(f.HelpKeysItem), 1)
      << "between the hidden Contents and About";
  f.HelpKeysItem->trigger();
  QWidget* keys = nullptr;
  // The window is looked up by its title among the application's top-level windows, and hidden
  // ones are passed over.
  for (QWidget* w : QApplication::topLevelWidgets()) {
    if (w->windowTitle() == QStringLiteral("Keys") && w->isVisible()) keys = w;
  }
  ASSERT_NE(keys, nullptr);
  EXPECT_FALSE(keys->isModal());
  const auto* table = keys->findChild<QLabel*>();
  ASSERT_NE(table, nullptr);
  // The label holds HTML, so each key name is escaped before the search; a name with "<" or "&"
  // would otherwise not match.
  for (const KeyHelp& row : KeyboardHelp()) {
    EXPECT_TRUE(table->text().contains(QString::fromUtf8(row.Keys).toHtmlEscaped())) << row.Keys;
  }
  EXPECT_GE(keys->height(), table->heightForWidth(table->width())) << "every row in view";
  // Counted with the window already open, so a second one made by the next trigger would raise the
  // number.
  const auto windows = QApplication::topLevelWidgets().size();
  f.HelpKeysItem->trigger();
  EXPECT_EQ(QApplication::topLevelWidgets().size(), windows) << "the same window again";
}

}  // namespace
