// The keyer's main window: tool bar (exit, CQ, options, speed box), the
// console, the line editor and call-sign box, the eleven-panel status bar of
// stored messages, the menus with the word on the keying device at their
// right, and the 10 ms refresh timer. It turns Qt events
// into the keyer's handlers; closing it by any way shuts the engine down
// first. The refresh timer runs only while the keyer is busy: it stops at
// rest, and the engine's busy hook (whichever thread keys: typing, the
// network, the paddle) starts it again. The preferences dialog fills its
// speed box, status bar and tool-bar height through PrefHost. UI thread
// only.
#pragma once

#include <QFont>
#include <QMainWindow>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "console/case_rules.h"
#include "console/console_colouring.h"
#include "console/lost_text.h"
#include "settings/pref_host.h"

class ColorMemo;
class ElidedLabel;
class HemisphereButton;
class PanelStatusBar;
class QAction;
class QDialog;
class QFontDialog;
class QLabel;
class QKeyEvent;
class QInputMethodEvent;
class QLineEdit;
class QSocketNotifier;
class QSpinBox;
class QTimer;
class QToolButton;
class TAboutBox;

// The application's title: the main window's caption and the task-bar text.
inline constexpr const char* AppTitle = "Tavok Lite for Windows";

class TMainForm : public QMainWindow, public PrefHost {
  Q_OBJECT

 public:
  static constexpr int DesignLeft = 225;
  static constexpr int DesignTop = 124;
  static constexpr int DesignOuterWidth = 410;
  static constexpr int DesignOuterHeight = 286;

  explicit TMainForm(QWidget* parent = nullptr);
  ~TMainForm() override;

  void SetAboutBox(TAboutBox* aboutBox) { aboutBox_ = aboutBox; }

  // The save dialog: given the proposed file name, returns the chosen path,
  // or an empty text when the operator cancels. A test puts its own here.
  using SaveDialogFunction = std::function<QString(const QString& proposed)>;
  void SetSaveDialog(SaveDialogFunction dialog) { SaveDialog = std::move(dialog); }

  // PrefHost.
  void AttachPref(TPref& pref) override { pref_ = &pref; }
  void SetToolBarHidden(bool hidden) override;
  void SetStatusPanelText(int panel, const QString& text) override;
  void SetSpeedBox(int wpm) override;
  void ShowKeyingDevices() override;

  // A network client's text as it went into the send buffer (keys one slot
  // each, stamped firstTag onward, with the PTT wrap when pttWrapped): shown
  // at the console's end, where its colouring follows its sending; its
  // speed steps are followed by the speed box as they are keyed.
  void ShowRemoteText(std::uint32_t firstTag, const std::string& keys, bool pttWrapped);
  // The speed box and Prefs.Speed take the speed the engine has (a client
  // set it); nothing is written back to the engine.
  void FollowEngineSpeed();

  // Runs KeyerClose once; every way of closing the window comes here first.
  void ShutDownKeyer();
  bool KeyerShutDown() const { return keyerShutDown_; }

  // The components, named as the keyer's handlers know them.
  QWidget* SpeedBar;
  QToolButton* SpeedButton2;
  HemisphereButton* HemisphereButton10;
  QToolButton* OptionButton;
  QSpinBox* WPMSpin;
  QLabel* Label1;
  ::ColorMemo* ColorMemo;
  QWidget* Panel1;
  QLineEdit* LineEdit;
  QLineEdit* CallEdit;
  PanelStatusBar* StatusBar;
  QTimer* Timer1;
  QFontDialog* FontDialog;
  // Our own: at the menu bar's right end, which device keys (in red while
  // one has failed); the whole story in its tooltip, the Hardware page on a
  // click.
  ElidedLabel* DeviceIndicator;
  // Ends a message of the status bar (a text that stopped early) after a while.
  QTimer* StatusMessageTimer;

  QAction* FileSaveItem;
  QAction* Saveconsoletext1;
  QAction* FileExitItem;
  QAction* Copy1;
  QAction* Paste1;
  QAction* SelectAll1;
  QAction* Environment1;
  QAction* Font1;
  QAction* HelpContentsItem;
  QAction* HelpKeysItem;  // our own: the keyboard map
  QAction* HelpAboutItem;

 signals:
  // The window has closed (after KeyerClose): the application ends.
  void Closed();

 public slots:
  void FileSave();
  void FileExit();
  void Environment1Click();
  void Font1Click();
  void FontDialogApply();
  void HelpAbout();
  void HelpKeys();
  void WPMSpinChange();
  void Timer1Timer();
  void CQLoopButtonClick();
  void ColorMemoClick();
  void Copy1Click();
  void Paste1Click();
  void SelectAll1Click();
  void Saveconsoletext1Click();

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void BuildToolBar();
  void BuildBottom();
  void BuildMenus();
  void FormShow();
  void FormResize();
  void Panel1Resize();
  void LoadCodeTable();
  void FitOuterSize();
  void PlaceDeviceIndicator();
  void OpenHardwarePage();

  // The keyboard handlers. A key-down handler gets the virtual-key code, a
  // key-press handler the character, which it sets to 0 to swallow it.
  void ColorMemoKeyDown(std::uint16_t key);
  void ColorMemoKeyPress(char32_t& key, bool shift);
  void LineEditKeyDown(std::uint16_t key);
  void LineEditKeyPress(char32_t& key, bool shift);
  void CallEditKeyPress(char32_t& key, bool shift);
  void CommonKeyDown(std::uint16_t key);
  void CommonKeyPress(char32_t& key);
  // Carries out a case rule's decision on the character.
  void Apply(const KeyPressDecision& decision, char32_t& key);
  // QueueText, with the text's characters that have no code watched: a
  // text that stops at one shows what it lost (ShowStops).
  void QueueWatched(const std::string& text);
  // The stops since the last look: their lost text grey, a word in the
  // status bar.
  void ShowStops();
  // Runs a box's handlers for a key event and types what they leave; true
  // when the event is used up.
  bool BoxKeyEvent(QWidget* box, QKeyEvent& event);
  bool BoxInputMethodEvent(QWidget* box, QInputMethodEvent& event);
  // Runs a box's key-press handler; returns the character it leaves.
  char32_t BoxKeyPress(QWidget* box, char32_t key, bool shift);
  // Runs it over each character and returns the printable ones left.
  QString BoxKeyPresses(QWidget* box, const std::u32string& chars, bool shift);
  void TypeInto(QWidget* box, const QString& text);

  // The text with the call-sign notation replaced by the call-sign box's text
  // and the prosigns by their characters (CP932 bytes).
  std::string TranslateProsigns(std::string_view text) const;
  // Puts text into a box at its caret by way of the clipboard.
  void PasteThroughClipboard(QWidget* box, const QString& text);
  void MessageIntoConsole(int n);
  void MessageIntoLineEdit(int n);
  void SendLine();
  KeyDescrs ColorMemoDraw(std::u16string_view fromPos) const;
  QString OpenSaveDialog(const QString& proposed);
  // Runs the refresh timer (again).
  void StartRefresh();

  bool firstShow_ = true;
  bool keyerShutDown_ = false;
  QFont lastDialogFont_;
  TAboutBox* aboutBox_ = nullptr;
  std::unique_ptr<QDialog> keysBox_;  // made on first use
  TPref* pref_ = nullptr;
  SaveDialogFunction SaveDialog;
  QString saveFileName_ = QStringLiteral("log.txt");
  QLineEdit* wpmText_ = nullptr;             // the speed box's own text
  QSocketNotifier* busyNotifier_ = nullptr;  // the busy hook's wake-up
  LostText lostText_;
  // The end of the last network text with speed steps, while it is keyed.
  std::optional<QueueMark> remoteSpeedSteps_;
};
