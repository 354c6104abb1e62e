// The preferences dialog: every setting and the ten messages on three pages,
// and the module that starts the keyer. Creating it discovers the parallel
// ports, starts the engine, loads the settings file, applies the settings
// and shows them (here and in the main window, through PrefHost). It offers
// the main window the speed operations and the settings file's save.
// Modeless; closing hides it. UI thread only.
#pragma once

#include <QDialog>
#include <array>
#include <functional>
#include <memory>
#include <string>

#include "devices/device_list.h"
#include "settings/ini_file.h"
#include "remote/network_settings.h"
#include "settings/settings_file.h"

class DeviceSet;

class IntegerSpin;
class NetworkPage;
class PrefHost;
class RemoteServer;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSlider;
class QTabWidget;

struct PrefOptions {
  std::string SettingsPath;        // the settings file
  std::string ProcRoot = "/proc";  // where the kernel lists the parallel ports
  // Opens the devices the bindings name, with LPT1 and LPT2 where discovery
  // has just placed them (LptControlPort), before the engine starts. Not set:
  // the engine keeps the I/O space it was given, and the Hardware page only
  // edits the bindings.
  std::function<DeviceSet&(const DeviceBindings&)> OpenDevices;
  DeviceListSources DeviceSources;  // what the Hardware page offers
};

class TPref : public QDialog {
  Q_OBJECT

 public:
  static constexpr int DesignLeft = 277;
  static constexpr int DesignTop = 189;
  static constexpr int DesignWidth = 394;
  static constexpr int DesignHeight = 395;

  // Runs FormCreate: the keyer's whole start-up.
  TPref(PrefHost& host, const PrefOptions& options);
  ~TPref() override;

  void ShowSettings();
  void ReadControls();
  void ApplySettings();
  // Writes the settings and messages as they are in memory. Returns the
  // failure, naming the file and the reason, or an empty text.
  std::string SaveSettings();
  const std::string& SettingsPath() const { return Ini1.Path(); }
  // Shows a failed save to the operator without waiting for an answer.
  static void ShowSaveError(QWidget* parent, const std::string& error);

  void SetSpeed(int wpm);
  void IncSpeed();
  void DecSpeed();

  // Network keying: started once the code table is final (the server reads
  // it), re-applied by OK and Save, stopped before the engine shuts down (a
  // client must not switch PTT on behind KeyerClose).
  void StartNetworkKeying();
  void StopNetworkKeying();
  const RemoteServer& NetworkServer() const { return *server_; }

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
  // Our own page: network keying.
  NetworkPage* tsNetwork;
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

  void ShowDevices();
  void ApplyNetwork();
  void SelectNetworkDevice(const std::string& name);

  PrefHost& host_;
  PrefOptions options_;
  IniFile Ini1;
  char decimalSeparator_;
  DeviceBindings bindings_;       // as edited and saved
  DeviceBindings boundBindings_;  // as the devices serve them
  DeviceSet* devices_ = nullptr;
  std::array<QLineEdit*, 10> edits_{};
  // The message texts as ShowSettings put them into the boxes: a box left as
  // shown keeps its message's bytes, even those no Unicode text stands for.
  std::array<QString, 10> shownMessages_;
  NetworkSettings network_;
  class NetworkHost;
  std::unique_ptr<NetworkHost> networkHost_;
  std::unique_ptr<RemoteServer> server_;
  bool networkStarted_ = false;
};
