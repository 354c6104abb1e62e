// The preferences dialog: every setting and the ten messages on its pages.
// Creating it has the keyer session start the keyer (discovery, devices,
// KeyerInit, the settings file) and apply the settings, then shows them
// (here and in the main window, through PrefHost). It offers the main window
// the speed operations and the settings file's save. Modeless; closing hides
// it. UI thread only.
#pragma once

#include <QDialog>
#include <array>
#include <string>

#include "settings/pref_session.h"

class IntegerSpin;
class NetworkPage;
class PrefHost;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSlider;
class QTabWidget;
class WinKeyerPage;

class TPref : public QDialog {
  Q_OBJECT

 public:
  static constexpr int DesignLeft = 277;
  static constexpr int DesignTop = 189;
  static constexpr int DesignWidth = 394;
  static constexpr int DesignHeight = 395;

  // Runs FormCreate: the keyer's whole start-up, through the session.
  TPref(PrefHost& host, PrefSession& session);

  void ShowSettings();
  void ReadControls();
  void ApplySettings();
  // Writes the settings and messages as they are in memory. Returns the
  // failure, naming the file and the reason, or an empty text.
  std::string SaveSettings();
  // Shows a failed save to the operator without waiting for an answer.
  static void ShowSaveError(QWidget* parent, const std::string& error);

  void SetSpeed(int wpm);
  void IncSpeed();
  void DecSpeed();

  PrefSession& Session() { return session_; }
  // The Hardware page's bindings and errors as the session has them (after a
  // network client chose another keying device, say).
  void ShowDevices();
  // The errors alone, leaving bindings being edited as they are (after a
  // device failed in use); the main window's word on its devices follows.
  void ShowDeviceErrors();
  // The Network page's line on the server: listening, off, or its error.
  void ShowNetworkState();

  QLineEdit* Edit(int n) const { return edits_.at(static_cast<std::size_t>(n - 1)); }

  QTabWidget* PageControl;
  QWidget* TabSheet1;
  QWidget* tsAppearance;
  QWidget* tsHardware;
  QSlider* WPMBar;
  QLabel* WPMLabel;
  QSlider* WeightBar;
  QLabel* WeightLabel;
  QCheckBox* cbSideTone;
  IntegerSpin* PitchSpin;
  QCheckBox* cbPaddleEnabled;
  QCheckBox* cbPaddleReverse;
  IntegerSpin* LoopMaxSpin;
  QLineEdit* LoopIntEdit;
  QCheckBox* cbHideToolbar;
  QGroupBox* gbCWPort;
  QRadioButton* rbLPT1;
  QRadioButton* rbLPT2;
  QCheckBox* cbPTTEnabled;
  IntegerSpin* PTTBeforeSpin;
  IntegerSpin* PTTAfterSpin;
  // Hardware page, our own: the backend of LPT1, LPT2 and the speaker, and
  // in red what went wrong with it.
  std::array<QComboBox*, 3> DeviceCombo{};
  std::array<QLabel*, 3> DeviceError{};
  // Our own pages: network keying, the WinKeyer port.
  NetworkPage* tsNetwork;
  WinKeyerPage* tsWinKeyer;
  QPushButton* Button11;
  QPushButton* Button12;
  QPushButton* Button13;

 public slots:
  void Button11Click();
  void Button12Click();
  void Button13Click();
  void WPMBarChange(int position);
  void WeightBarChange(int position);

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void FormCreate();
  QWidget* BuildCwPage();
  QWidget* BuildAppearancePage();
  QWidget* BuildHardwarePage();

  PrefHost& host_;
  PrefSession& session_;
  char decimalSeparator_;
  std::array<QLineEdit*, 10> edits_{};
  // The message texts as ShowSettings put them into the boxes: a box left as
  // shown keeps its message's bytes, even those no Unicode text stands for.
  std::array<QString, 10> shownMessages_;
};
