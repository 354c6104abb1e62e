/*
 * Carries the WinKeyer settings between the session and the controls, and polls the port's state.
 * Show fills the controls and Read takes them back into the same session object, so edits stay in
 * the widgets until Read is called. The timer is created stopped and runs only from showEvent to
 * hideEvent.
 */
#include "settings/winkeyer_page.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QTimer>
#include <QVBoxLayout>

WinKeyerPage::WinKeyerPage(PrefSession& session, QWidget* parent)
    : QWidget(parent), session_(session) {
  auto* column = new QVBoxLayout(this);
  cbWinKeyerEnabled =
      new QCheckBox(QStringLiteral("Key from a logger as a WinKeyer (serial port)"), this);
  column->addWidget(cbWinKeyerEnabled);
  auto* linkLabel = new QLabel(
      QStringLiteral("Port for the logger (a link Tavok makes; empty: the default place)"), this);
  linkLabel->setWordWrap(true);
  column->addWidget(linkLabel);
  WinKeyerLinkEdit = new QLineEdit(this);
  column->addWidget(WinKeyerLinkEdit);
  WinKeyerState = new QLabel(this);
  WinKeyerState->setWordWrap(true);
  WinKeyerState->setTextInteractionFlags(Qt::TextSelectableByMouse);  // the path, to copy
  column->addWidget(WinKeyerState);
  column->addStretch(1);
  StateTimer = new QTimer(this);
  StateTimer->setInterval(RefreshMs);
  connect(StateTimer, &QTimer::timeout, this, [this] { ShowState(); });
}

void WinKeyerPage::Show() {
  const WinKeyerSettings& s = session_.WinKeyer();
  cbWinKeyerEnabled->setChecked(s.Enabled);
  WinKeyerLinkEdit->setText(QString::fromStdString(s.Link));
  // Only the placeholder holds the default path. The text itself stays empty, so Read stores an
  // empty link and the default goes on being followed.
  WinKeyerLinkEdit->setPlaceholderText(
      QString::fromStdString(DefaultWinKeyerLink(session_.SettingsFolder())));
  ShowState();
}

void WinKeyerPage::Read() {
  WinKeyerSettings& s = session_.WinKeyer();
  s.Enabled = cbWinKeyerEnabled->isChecked();
  s.Link = WinKeyerLinkEdit->text().trimmed().toStdString();
}

void WinKeyerPage::ShowState() {
  const std::optional<FrontEndState> state = session_.FrontEndStateOf("winkeyer");
  // Without a state the label keeps what it last showed.
  if (!state) return;
  WinKeyerState->setText(QString::fromStdString(state->Text));
  // The empty style sheet takes away the red of an earlier error.
  WinKeyerState->setStyleSheet(state->Error ? QStringLiteral("color: red") : QString());
}

void WinKeyerPage::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Read at once, as the first timeout comes only after RefreshMs.
  ShowState();
  StateTimer->start();
}

void WinKeyerPage::hideEvent(QHideEvent* event) {
  StateTimer->stop();
  QWidget::hideEvent(event);
}
