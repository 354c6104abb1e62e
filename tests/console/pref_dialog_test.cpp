/*
 * Drives the preferences dialog together with the main window and checks where a setting ends up.
 * A test first writes a settings file or sets options, because Start() builds the windows from
 * them, then changes controls and clicks a button. Button11 (OK) applies the controls to the
 * shared Prefs, Keyer and MessageText without writing the file, Button12 (Save) applies and
 * writes, and Button13 (Cancel) drops the edits. The checks then read those globals, the widgets
 * of both windows and the file's bytes. Later tests cover the page layout, device bindings, and
 * the network and WinKeyer services, which start only when the main window is first shown.
 */
#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QSpinBox>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <filesystem>
#include <optional>

#include "console/status_bar.h"
#include "devices/device_set.h"
#include "keyer/paddle.h"
#include "remote/remote_server.h"
#include "remote/udp_send.h"
#include "settings/integer_spin.h"
#include "settings/network_page.h"
#include "settings/port_discovery.h"
#include "settings/settings_file.h"
#include "settings/winkeyer_page.h"
#include "window_fixture.h"

namespace {

// Linux keeps one directory entry per thread in /proc/self/task, so counting the names that don't
// begin with a dot gives the thread count. Returns 0 if the directory can't be opened.
int ThreadsOfThisProcess() {
  int n = 0;
  if (DIR* tasks = opendir("/proc/self/task")) {
    while (const dirent* e = readdir(tasks)) n += e->d_name[0] != '.';
    closedir(tasks);
  }
  return n;
}

// No settings file is written here, so every value comes from the built-in defaults. Both ports
// are registered before Start(), which is why both radio buttons are enabled.
TEST_F(WindowTest, FirstRunShowsTheDefaults) {
  AddKernelPort(0, 0x378);
  AddKernelPort(1, 0x278);
  TPref& p = Start().Pref;
  p.show();
  EXPECT_EQ(p.windowTitle(), QStringLiteral("Preferences"));
  EXPECT_EQ(p.geometry(), QRect(277, 189, 394, 395));
  EXPECT_EQ(p.PageControl->currentWidget(), p.TabSheet1);
  EXPECT_EQ(p.WPMBar->value(), 25);
  EXPECT_EQ(p.WPMLabel->text(), QStringLiteral("25 WPM"));
  EXPECT_EQ(p.WeightBar->value(), 50);
  EXPECT_EQ(p.WeightLabel->text(), QStringLiteral("50 %"));
  EXPECT_TRUE(p.cbSideTone->isChecked());
  EXPECT_EQ(p.PitchSpin->value(), 800);
  EXPECT_EQ(p.LoopMaxSpin->value(), 15);
  EXPECT_EQ(p.LoopIntEdit->text(), QStringLiteral("2"));
  EXPECT_TRUE(p.rbLPT1->isChecked());
  EXPECT_TRUE(p.rbLPT1->isEnabled());
  EXPECT_TRUE(p.rbLPT2->isEnabled());
  EXPECT_FALSE(p.rbLPT2->isChecked());
  for (QCheckBox* off : {p.cbPaddleEnabled, p.cbPaddleReverse, p.cbPTTEnabled, p.cbHideToolbar}) {
    EXPECT_FALSE(off->isChecked()) << off->text().toStdString();
  }
  EXPECT_EQ(p.PTTBeforeSpin->value(), 0);
  EXPECT_EQ(p.PTTAfterSpin->value(), 0);
  // Message boxes count from 1, so n runs over F1 to F10.
  for (int n = 1; n <= 10; ++n) EXPECT_TRUE(p.Edit(n)->text().isEmpty());
  EXPECT_TRUE(p.Button11->isDefault());
  EXPECT_FALSE(ReadFile(SettingsPath()).empty()) << "the first run writes the defaults back";
}

// Port counts from 0: Port=1 ticks LPT2. No kernel port is added, so LPT2 isn't found, yet the
// stored choice must stay visible.
TEST_F(WindowTest, APortNotFoundIsTickedButDisabledAndKeyingStaysPut) {
  WriteSettings({"[Settings]", "Port=1"});
  TPref& p = Start().Pref;
  p.show();
  EXPECT_TRUE(p.rbLPT1->isEnabled()) << "LPT1 is the simulated port with no hardware";
  EXPECT_FALSE(p.rbLPT2->isEnabled());
  EXPECT_TRUE(p.rbLPT2->isChecked());
  EXPECT_EQ(Keyer.KeyPort, Lpt2 + 2) << "the simulated port in LPT2's slot, never 0";
}

TEST_F(WindowTest, AStoredSpeedIsShownOnTheSlider) {
  WriteSettings({"[Settings]", "Speed=30"});
  TPref& p = Start().Pref;
  p.show();
  EXPECT_EQ(p.WPMBar->value(), 30);
  EXPECT_EQ(p.WPMLabel->text(), QStringLiteral("30 WPM"));
}

// The speed box holds 1..60: what the engine refused comes back through it.
TEST_F(WindowTest, AStoredSpeedOf99EndsAt60) {
  WriteSettings({"[Settings]", "Speed=99"});
  KeyerWindows& w = Start();
  // Checked before the dialog is shown, so the limit is applied during startup. Engine, settings
  // and speed box must agree: 99 becomes 60 in all three.
  EXPECT_EQ(Keyer.Wpm, 60);
  EXPECT_EQ(Prefs.Speed, 60);
  EXPECT_EQ(w.MainForm.WPMSpin->value(), 60);
  w.Pref.show();
  EXPECT_EQ(w.Pref.WPMBar->value(), 60);
}

// 0 lies just below the range 1..60. OK must bring it up to 1 in the engine, the settings and the
// speed box alike.
TEST_F(WindowTest, ASpeedOfZeroFromTheSliderEndsAt1) {
  KeyerWindows& w = Start();
  w.Pref.show();
  w.Pref.WPMBar->setValue(0);
  w.Pref.Button11->click();
  EXPECT_EQ(Keyer.Wpm, 1);
  EXPECT_EQ(Prefs.Speed, 1);
  EXPECT_EQ(w.MainForm.WPMSpin->value(), 1);
}

// The two speed controls are linked one way only. The box set to 40 reaches the engine at once
// while the slider stays at the default 25; OK then applies the slider, so 40 is overwritten by
// 25.
TEST_F(WindowTest, OkPutsBackTheSlidersSpeedOverTheSpeedBoxs) {
  KeyerWindows& w = Start();
  w.Pref.show();
  w.MainForm.WPMSpin->setValue(40);
  EXPECT_EQ(Keyer.Wpm, 40);
  EXPECT_EQ(w.Pref.WPMBar->value(), 25) << "the speed box leaves the slider alone";
  w.Pref.Button11->click();
  EXPECT_EQ(Keyer.Wpm, 25);
  EXPECT_EQ(w.MainForm.WPMSpin->value(), 25);
}

// Each limit is stepped at twice, once to reach it and once to push against it: 59 goes to 60 and
// stays, 2 goes to 1 and stays.
TEST_F(WindowTest, SpeedStepsStopAtOneAndSixty) {
  WriteSettings({"[Settings]", "Speed=59"});
  KeyerWindows& w = Start();
  w.Pref.IncSpeed();
  w.Pref.IncSpeed();
  EXPECT_EQ(Prefs.Speed, 60);
  EXPECT_EQ(Keyer.Wpm, 60);
  EXPECT_EQ(w.MainForm.WPMSpin->value(), 60);
  w.Pref.SetSpeed(2);
  w.Pref.DecSpeed();
  w.Pref.DecSpeed();
  EXPECT_EQ(Prefs.Speed, 1);
  EXPECT_EQ(Keyer.Wpm, 1);
}

TEST_F(WindowTest, AtMostOnePaddleThreadRuns) {
  TPref& p = Start().Pref;
  // Taken after Start() and before the paddle is enabled, so threads the program already runs
  // belong to the baseline.
  const int before = ThreadsOfThisProcess();
  p.show();
  p.cbPaddleEnabled->setChecked(true);
  p.Button11->click();
  TPaddleThread* const first = PaddleThread;
  ASSERT_NE(first, nullptr);
  p.show();
  p.Button11->click();
  // A second OK with the box still ticked must keep the running thread. The pointer alone wouldn't
  // show a thread left running after being replaced, so the thread count is checked too.
  EXPECT_EQ(PaddleThread, first);
  EXPECT_EQ(ThreadsOfThisProcess(), before + 1);
  // 0x379 is 0x378 + 1, the status register of the first parallel port, where its input lines are
  // read.
  EXPECT_EQ(Keyer.PaddlePort, 0x379);

  p.show();
  p.cbPaddleEnabled->setChecked(false);
  p.Button11->click();
  EXPECT_EQ(PaddleThread, nullptr);
  EXPECT_EQ(Keyer.PaddlePort, 0);
  // OK with the paddle already off has no thread to stop and must cope with the null pointer.
  p.show();
  p.Button11->click();
  EXPECT_EQ(PaddleThread, nullptr);
}

TEST_F(WindowTest, ALoopIntervalThatIsNoNumberKeepsTheOldOne) {
  WriteSettings({"[Settings]", "Loop Interval=1.5"});
  TPref& p = Start().Pref;
  p.show();
  p.LoopIntEdit->setText(QStringLiteral("abc"));
  p.Button11->click();
  EXPECT_EQ(Prefs.LoopInterval, 1.5);
  // 1.5 in the file becomes 1500 ticks, 1000 to the unit.
  EXPECT_EQ(Keyer.LoopWaitTicks, 1500u);
  // Showing the dialog again refills the box from Prefs, so the rejected "abc" is gone.
  p.show();
  EXPECT_EQ(p.LoopIntEdit->text(), QStringLiteral("1.5"));
}

// The text is put into the inner edit field, as if typed, so it is still unparsed when OK is
// clicked. "$1F" is 1 * 16 + 15 = 31.
TEST_F(WindowTest, ASpinBoxTextThatIsNoIntegerCountsAsZero) {
  TPref& p = Start().Pref;
  p.show();
  p.LoopMaxSpin->Edit()->setText(QStringLiteral("abc"));
  p.PTTBeforeSpin->Edit()->setText(QStringLiteral("$1F"));
  p.Button11->click();
  // The default is 15, so 0 proves that bad text replaces the old value here, unlike the loop
  // interval, which keeps it.
  EXPECT_EQ(Prefs.LoopMax, 0);
  EXPECT_EQ(Keyer.LoopMax, 0);
  EXPECT_EQ(Prefs.PTTBefore, 31) << "the integer form takes $ hexadecimal";
}

TEST_F(WindowTest, CancelAndTheCloseBoxKeepTheMessages) {
  WriteSettings({"[Messages]", "A3=OLD"});
  KeyerWindows& w = Start();
  // Both ways out run in one window, so the second round also shows that the first left nothing
  // behind.
  for (bool closeBox : {false, true}) {
    w.Pref.show();
    w.Pref.Edit(3)->setText(QStringLiteral("NEW"));
    if (closeBox) {
      w.Pref.close();
    } else {
      w.Pref.Button13->click();
    }
    EXPECT_FALSE(w.Pref.isVisible());
    EXPECT_EQ(MessageText[3], "OLD");
    // Status bar panels count from 0 and messages from 1: A3 is MessageText[3] and panel 2.
    EXPECT_EQ(w.MainForm.StatusBar->PanelText(2), QStringLiteral("OLD"));
    // The dialog object lives on after closing, so the abandoned "NEW" must be overwritten when it
    // is next shown.
    w.Pref.show();
    EXPECT_EQ(w.Pref.Edit(3)->text(), QStringLiteral("OLD"));
    w.Pref.hide();
  }
}

TEST_F(WindowTest, OkShowsANewMessageAtOnceAndSaveWritesIt) {
  WriteSettings({"[Messages]", "A3=OLD"});
  KeyerWindows& w = Start();
  w.Pref.show();
  w.Pref.Edit(3)->setText(QStringLiteral("NEW [KN] ＣＱ"));
  w.Pref.Button11->click();
  // The message is held in CP932, where the full-width C and Q are the byte pairs 82 62 and 82 70;
  // the status bar shows them decoded again.
  EXPECT_EQ(MessageText[3], "NEW [KN] \x82\x62\x82\x70");
  EXPECT_EQ(w.MainForm.StatusBar->PanelText(2), QStringLiteral("NEW [KN] ＣＱ"));
  EXPECT_NE(ReadFile(SettingsPath()).find("A3=OLD"), std::string::npos) << "OK writes no file";

  w.MainForm.FileSaveItem->trigger();
  EXPECT_NE(ReadFile(SettingsPath()).find("A3=NEW [KN] \x82\x62\x82\x70"), std::string::npos);
}

TEST_F(WindowTest, AMessageLeftAloneKeepsItsBytes) {
  // 0x80 and a lone lead byte are no CP932 characters: shown as U+FFFD, but
  // the message is not rewritten unless the operator edits it.
  WriteSettings({"[Messages]", "A1=CQ\x80 DE\x82"});
  KeyerWindows& w = Start();
  w.Pref.show();
  w.Pref.Button12->click();
  // The space after \x80 also ends the hex escape, which would otherwise take in the D and E as
  // digits.
  EXPECT_EQ(MessageText[1], "CQ\x80 DE\x82");
  // Searching up to the line end shows that the lone lead byte 0x82 has neither been dropped nor
  // swallowed the carriage return as its second half.
  EXPECT_NE(ReadFile(SettingsPath()).find("A1=CQ\x80 DE\x82\r\n"), std::string::npos);
}

TEST_F(WindowTest, AFailedSaveIsAnErrorNamingTheFile) {
  // The settings file's folder is a plain file: nothing can be written there.
  WriteFile(Path("blocked"), "");
  // A path below a plain file can't be opened even by root, whom permission bits wouldn't stop. It
  // is set before Start() so that the windows use it from the beginning.
  UseSettingsPath(Path("blocked") + "/TAVOK.INI");
  KeyerWindows& w = Start();
  const QString file = QString::fromStdString(SettingsPath());
  // Searches all top-level widgets, so it doesn't depend on the box's parent, and closes each
  // match. It runs after click() has returned, so the error box must be open without blocking the
  // caller.
  auto errorShown = [&] {
    bool shown = false;
    for (QWidget* top : QApplication::topLevelWidgets()) {
      auto* box = qobject_cast<QMessageBox*>(top);
      if (box != nullptr && box->isVisible() && box->text().contains(file)) {
        shown = true;
        box->close();
      }
    }
    return shown;
  };

  w.Pref.show();
  w.Pref.WPMBar->setValue(33);
  w.Pref.Button12->click();
  EXPECT_TRUE(errorShown());
  EXPECT_EQ(Prefs.Speed, 33) << "the settings stay in memory";
  EXPECT_EQ(Keyer.Wpm, 33);

  w.MainForm.show();
  w.MainForm.FileSaveItem->trigger();
  // Saving from the menu must make the box a child of the main window, which is where it is looked
  // for here.
  auto* box = w.MainForm.findChild<QMessageBox*>();
  ASSERT_NE(box, nullptr);
  EXPECT_TRUE(box->text().contains(file)) << box->text().toStdString();
}

TEST_F(WindowTest, HardwarePageShowsEachBindingAndItsErrorInRed) {
  const std::string missing = Path("parport9");  // no such device
  WriteSettings({"[Devices]", "LPT1=ppdev:" + missing, "Speaker=none"});
  // Options must be set before Start(), which opens the devices.
  Options().OpenDevices = true;  // on the fixture's I/O space
  Options().Io = &io;
  TPref& p = Start().Pref;
  DeviceSet* devices = Windows().Session.Devices();
  ASSERT_NE(devices, nullptr);
  p.show();
  // Index 0 is the LPT1 slot and index 2 the speaker.
  EXPECT_EQ(p.DeviceCombo[0]->currentText(), QString::fromStdString("ppdev:" + missing));
  EXPECT_EQ(p.DeviceCombo[2]->currentText(), QStringLiteral("none"));
  // isHidden() reads the label's own flag. isVisible() would be false in any case while the
  // Hardware page isn't the current tab.
  EXPECT_FALSE(p.DeviceError[0]->isHidden());
  EXPECT_TRUE(p.DeviceError[0]->text().contains(QString::fromStdString(missing)))
      << p.DeviceError[0]->text().toStdString();
  EXPECT_NE(p.DeviceError[0]->styleSheet().indexOf(QStringLiteral("red")), -1);
  EXPECT_TRUE(p.DeviceError[1]->isHidden());
  EXPECT_NE(p.DeviceCombo[0]->findText(QStringLiteral("sim")), -1)
      << "the simulated port is offered";

  // Save must apply the new binding to the open device set, clear the old error and write the
  // file, all without a restart.
  p.DeviceCombo[0]->setCurrentText(QStringLiteral("sim"));
  p.Button12->click();
  EXPECT_TRUE(devices->Status(DeviceSlot::Lpt1).Error.empty());
  p.show();
  EXPECT_TRUE(p.DeviceError[0]->isHidden());
  EXPECT_NE(ReadFile(SettingsPath()).find("LPT1=sim\r\n"), std::string::npos);
}

// A network client's ESC 8 is the run's: the Hardware page shows, and Save
// writes, the operator's binding; OK or Save with the slot unedited leave
// the client's device keying.
TEST_F(WindowTest, AClientsDeviceChoiceIsNeitherShownNorSavedAsTheOperators) {
  const std::string own = "sim:" + Path("keyed.csv");
  WriteSettings({"[Devices]", "LPT1=" + own, "Speaker=none"});
  Options().OpenDevices = true;
  Options().Io = &io;
  KeyerWindows& w = Start();
  // An empty string means success; otherwise it would hold the error.
  ASSERT_EQ(w.Session.SelectDevice("null"), "");
  DeviceSet* devices = w.Session.Devices();
  // The active device is plain "sim", while the operator's binding carries a file path, so the two
  // can be told apart.
  ASSERT_EQ(devices->Status(DeviceSlot::Lpt1).Active, "sim");

  TPref& p = w.Pref;
  p.show();
  EXPECT_EQ(p.DeviceCombo[0]->currentText(), QString::fromStdString(own));
  // Both ways of saving are tried, the dialog's button and the main window's, since either could
  // write the client's choice by mistake.
  p.Button12->click();
  w.MainForm.FileSave();
  EXPECT_NE(ReadFile(SettingsPath()).find("LPT1=" + own + "\r\n"), std::string::npos)
      << ReadFile(SettingsPath());
  EXPECT_EQ(devices->Status(DeviceSlot::Lpt1).Active, "sim") << "the client's choice stays";
}

}  // namespace

// The page's left half holds the messages, the right half the rest: the
// message boxes are as wide as their half allows, and every control of the
// right half fits in it, with its whole caption and value.
TEST_F(WindowTest, MessageBoxesFillTheLeftHalfAndTheRightHalfShowsEverythingWhole) {
  // Speed and weight are given three-digit or top values, so the value labels are measured with
  // long texts.
  WriteSettings({"[Messages]", "A1=CQ CQ DE $C $C K", "[Settings]", "Speed=60", "Weight=100"});
  TPref& p = Start().Pref;
  p.show();
  const QWidget* page = p.TabSheet1;
  const int half = page->width() / 2;
  for (int n = 1; n <= 10; ++n) {
    // A box's own position is relative to its parent, so it is mapped to the page before being
    // compared with the page's middle. For a page 380 wide, half is 190 and a box must be wider
    // than 126.
    const QRect box(p.Edit(n)->mapTo(page, QPoint(0, 0)), p.Edit(n)->size());
    EXPECT_LT(box.right(), half) << "F" << n;
    EXPECT_GT(box.width(), half * 2 / 3) << "F" << n;
  }
  const QLineEdit* f1 = p.Edit(1);
  EXPECT_EQ(f1->cursorPosition(), 0) << "the message's start in view";
  EXPECT_LE(f1->fontMetrics().horizontalAdvance(f1->text()), f1->contentsRect().width() - 4)
      << "the whole message";
  EXPECT_EQ(f1->toolTip(), f1->text());

  const QWidget* right = p.WPMBar->parentWidget();
  // Allows 8 pixels of play around the middle.
  EXPECT_GE(right->mapTo(page, QPoint(0, 0)).x(), half - 8) << "the right half";
  for (const QWidget* w : right->findChildren<QWidget*>()) {
    if (!w->isVisible()) continue;
    EXPECT_TRUE(right->rect().contains(w->geometry())) << w->metaObject()->className();
    // A label that wraps may hold text longer than its width, so only single-line captions are
    // measured.
    if (const auto* label = qobject_cast<const QLabel*>(w); label && !label->wordWrap()) {
      EXPECT_LE(label->fontMetrics().horizontalAdvance(label->text()), label->width())
          << label->text().toStdString();
    }
  }
  EXPECT_EQ(p.WPMLabel->text(), QStringLiteral("60 WPM"));
  EXPECT_EQ(p.WeightLabel->text(), QStringLiteral("100 %"));
  EXPECT_EQ(p.WPMLabel->buddy(), p.WPMBar);
}

// Every page's tab shows in the dialog's fixed width, none behind scroll
// arrows.
TEST_F(WindowTest, EveryPageTabIsInView) {
  TPref& p = Start().Pref;
  p.show();
  const QTabBar* tabs = p.PageControl->tabBar();
  // Asserted first, because with no tabs the loop below would pass without checking anything.
  ASSERT_EQ(tabs->count(), 5);
  for (int i = 0; i < tabs->count(); ++i) {
    // tabRect() is in the tab bar's coordinates, so a tab scrolled out of view falls outside
    // rect().
    EXPECT_TRUE(tabs->rect().contains(tabs->tabRect(i))) << tabs->tabText(i).toStdString();
  }
}

// Two errors of several lines each: the page makes room for both, whole.
TEST_F(WindowTest, HardwarePageShowsEachErrorWhole) {
  WriteSettings(
      {"[Devices]", "LPT1=ppdev:" + Path("no-such-parport"), "Speaker=alsa:no_such_card"});
  Options().OpenDevices = true;
  Options().Io = &io;
  TPref& p = Start().Pref;
  p.show();
  // The page must be current before measuring, or its labels are neither visible nor laid out.
  p.PageControl->setCurrentWidget(p.tsHardware);
  for (const std::size_t slot : {std::size_t{0}, std::size_t{2}}) {
    const QLabel* error = p.DeviceError[slot];
    ASSERT_TRUE(error->isVisible());
    // heightForWidth() gives the height the wrapped text needs at the label's real width; a
    // smaller label would cut lines off.
    EXPECT_GE(error->height(), error->heightForWidth(error->width())) << "slot " << slot;
    const QWidget* group = error->parentWidget();
    EXPECT_LE(error->geometry().bottom(), group->contentsRect().bottom()) << "inside its group";
  }
}

TEST_F(WindowTest, NetworkKeyingRunsFromFirstShowUntilTheKeyerCloses) {
  const int port = FreeUdpPort();
  WriteSettings({"[Network]", "Enabled=True", "Port=" + std::to_string(port)});
  KeyerWindows& w = Start();
  // Start() only builds the server; the first show of the main window starts it.
  EXPECT_FALSE(w.Network.Server().Running()) << "the code table is not final yet";
  w.MainForm.show();
  ASSERT_TRUE(w.Network.Server().Running());
  EXPECT_EQ(w.Network.Server().Address(), "127.0.0.1");
  EXPECT_EQ(w.Network.Server().Port(), port);
  // The dialog isn't open yet, so isVisibleTo() asks whether the warning would show if its page
  // did.
  EXPECT_FALSE(w.Pref.tsNetwork->NetworkWarning->isVisibleTo(w.Pref.tsNetwork));

  // Another address is shown with its warning; OK rebinds, Save writes the keys.
  w.Pref.show();
  w.Pref.tsNetwork->NetworkAddressEdit->setText(QStringLiteral("0.0.0.0"));
  EXPECT_TRUE(w.Pref.tsNetwork->NetworkWarning->text().contains(
      QStringLiteral("anyone who can reach it can key the transmitter")));
  // The loopback address is restored before any button is clicked, so the test never binds to
  // every interface.
  w.Pref.tsNetwork->NetworkAddressEdit->setText(QStringLiteral("127.0.0.1"));
  w.Pref.tsNetwork->cbNetworkEnabled->setChecked(false);
  w.Pref.Button12->click();
  EXPECT_FALSE(w.Network.Server().Running());
  const std::string file = ReadFile(SettingsPath());
  // Matching one joined string pins the order of the keys as well as their values.
  EXPECT_NE(file.find("[Network]\r\nEnabled=False\r\nPort=" + std::to_string(port)),
            std::string::npos)
      << file;

  w.Pref.show();
  w.Pref.tsNetwork->cbNetworkEnabled->setChecked(true);
  w.Pref.Button11->click();
  ASSERT_TRUE(w.Network.Server().Running());
  w.MainForm.ShutDownKeyer();  // before KeyerClose: no client may key behind it
  EXPECT_FALSE(w.Network.Server().Running());
}

namespace {

// The WinKeyer page after the Network page, in the dialog's fixed size: the
// port as the file says from the first show, a logger seen coming while the
// page shows, the page's choices applied and saved, and a path that is not
// free shown in red.
TEST_F(WindowTest, TheWinKeyerPageServesShowsAndSavesThePort) {
  const std::string link = Path("wk");
  WriteSettings({"[WinKeyer]", "Enabled=True", "Link=" + link});
  KeyerWindows& w = Start();
  TPref& p = w.Pref;
  EXPECT_EQ(p.PageControl->indexOf(p.tsWinKeyer), p.PageControl->indexOf(p.tsNetwork) + 1);
  EXPECT_EQ(p.PageControl->tabText(p.PageControl->indexOf(p.tsWinKeyer)),
            QStringLiteral("WinKeyer"));
  EXPECT_FALSE(w.WinKeyer.Port().Running()) << "the code table is not final yet";
  w.MainForm.show();
  ASSERT_TRUE(w.WinKeyer.Port().Running());
  // read_symlink() returns the link's stored target, which must be the terminal's slave side.
  EXPECT_EQ(std::filesystem::read_symlink(link), w.WinKeyer.Port().SlavePath());

  p.show();
  p.PageControl->setCurrentWidget(p.tsWinKeyer);
  EXPECT_EQ(p.geometry(), QRect(277, 189, 394, 395));
  WinKeyerPage& page = *p.tsWinKeyer;
  EXPECT_TRUE(page.cbWinKeyerEnabled->isChecked());
  EXPECT_EQ(page.WinKeyerLinkEdit->text().toStdString(), link);
  const QString on =
      QString::fromStdString("On " + link + " (" + w.WinKeyer.Port().SlavePath() + ")");
  EXPECT_EQ(page.WinKeyerState->text(), on + QStringLiteral("; no client connected."));
  // The test plays the logger by opening the link. O_NOCTTY keeps the terminal from becoming the
  // test's controlling terminal.
  const int logger = ::open(link.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(logger, 0);
  // The page learns of the client only while events are processed, so the check waits up to 5
  // seconds instead of looking once.
  EXPECT_TRUE(QTest::qWaitFor(
      [&] { return page.WinKeyerState->text().endsWith(QStringLiteral("a client is connected.")); },
      5000))
      << page.WinKeyerState->text().toStdString();
  ::close(logger);

  page.cbWinKeyerEnabled->setChecked(false);
  p.Button12->click();  // Save: applied, then written
  EXPECT_FALSE(w.WinKeyer.Port().Running());
  // symlink_status() looks at the link itself. A plain exists(link) follows it and would also
  // report false for a dangling link left behind.
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(link)));
  const std::string file = ReadFile(SettingsPath());
  EXPECT_NE(file.find("[WinKeyer]\r\nEnabled=False\r\nLink=" + link), std::string::npos) << file;

  // An ordinary file now occupies the chosen path, so the port must not start and the page must
  // name that path.
  WriteFile(Path("taken"), "someone's file");
  p.show();
  page.cbWinKeyerEnabled->setChecked(true);
  page.WinKeyerLinkEdit->setText(QString::fromStdString(Path("taken")));
  p.Button11->click();
  EXPECT_FALSE(w.WinKeyer.Port().Running());
  EXPECT_TRUE(page.WinKeyerState->text().contains(QString::fromStdString(Path("taken"))))
      << page.WinKeyerState->text().toStdString();
  EXPECT_EQ(page.WinKeyerState->styleSheet(), QStringLiteral("color: red"));
}

}  // namespace
