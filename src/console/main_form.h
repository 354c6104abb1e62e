// The keyer's main window: tool bar (exit, CQ, options, speed box), the
// console, the line editor and call-sign box, the eleven-panel status bar of
// stored messages, the menus and the 10 ms refresh timer. It turns Qt events
// into the keyer's handlers; closing it by any way shuts the engine down
// first. The preferences dialog fills its speed box, status bar and tool-bar
// height through PrefHost. UI thread only.
#pragma once

#include <QFont>
#include <QMainWindow>

#include "settings/pref_host.h"

class ColorMemo;
class HemisphereButton;
class PanelStatusBar;
class QAction;
class QFontDialog;
class QLabel;
class QLineEdit;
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

  void SetAboutBox(TAboutBox* aboutBox) { aboutBox_ = aboutBox; }

  // PrefHost.
  void AttachPref(TPref& pref) override { pref_ = &pref; }
  void SetToolBarHidden(bool hidden) override;
  void SetStatusPanelText(int panel, const QString& text) override;
  void SetSpeedBox(int wpm) override;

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

  QAction* FileSaveItem;
  QAction* Saveconsoletext1;
  QAction* FileExitItem;
  QAction* Copy1;
  QAction* Paste1;
  QAction* SelectAll1;
  QAction* Environment1;
  QAction* Font1;
  QAction* HelpContentsItem;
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
  void WPMSpinChange(int value);
  void Timer1Timer();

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

  bool firstShow_ = true;
  bool keyerShutDown_ = false;
  QFont lastDialogFont_;
  TAboutBox* aboutBox_ = nullptr;
  TPref* pref_ = nullptr;
};
