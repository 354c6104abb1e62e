// The preferences page of the WinKeyer port: whether it is served, the path
// of the link the operator types into the logging program (empty: the
// default place, shown greyed in the box), and the port's state as it
// stands: its link and terminal and whether a client has it open, or in red
// what went wrong. While the page shows, the state is read again twice a
// second, so a logger connecting is seen. UI thread only.
#pragma once

#include <QWidget>

#include "settings/pref_session.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QTimer;

class WinKeyerPage : public QWidget {
  Q_OBJECT

 public:
  static constexpr int RefreshMs = 500;

  explicit WinKeyerPage(PrefSession& session, QWidget* parent = nullptr);

  // The session's [WinKeyer] into the controls, and the state.
  void Show();
  // The controls into the session's [WinKeyer]; the link is kept as typed,
  // trimmed.
  void Read();
  // The port's state from the session; nothing before the front-ends start.
  void ShowState();

  QCheckBox* cbWinKeyerEnabled;
  QLineEdit* WinKeyerLinkEdit;
  QLabel* WinKeyerState;
  QTimer* StateTimer;

 protected:
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  PrefSession& session_;
};
