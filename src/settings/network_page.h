// The preferences page of network keying: whether the cwdaemon-protocol
// server runs, the address and port it listens on, the warning shown for an
// address other than loopback, and in red what went wrong when it started.
// UI thread only.
#pragma once

#include <QWidget>
#include <string>

#include "settings/network_settings.h"

class IntegerSpin;
class QCheckBox;
class QLabel;
class QLineEdit;

class NetworkPage : public QWidget {
  Q_OBJECT

 public:
  explicit NetworkPage(QWidget* parent = nullptr);

  void Show(const NetworkSettings& settings);
  // Takes the controls into settings; an address that is not numeric or a
  // port outside 1..65535 keeps the value it had.
  void Read(NetworkSettings& settings) const;
  // "" when the server runs as asked; else the error, shown in red.
  void ShowServerState(const std::string& state, bool error);

  QCheckBox* cbNetworkEnabled;
  QLineEdit* NetworkAddressEdit;
  IntegerSpin* NetworkPortSpin;
  QLabel* NetworkWarning;
  QLabel* NetworkState;

 private:
  void UpdateWarning();
};
