/*
 * Builds the network controls and moves values between them and a NetworkSettings that the caller
 * owns. Show fills the controls, Read copies back what passes the checks of network_settings, and
 * the warning is worked out again whenever the address text changes. The page saves nothing and
 * starts nothing; the server's state is handed to it as text.
 */
#include "settings/network_page.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

#include "settings/integer_spin.h"

NetworkPage::NetworkPage(QWidget* parent) : QWidget(parent) {
  auto* column = new QVBoxLayout(this);
  cbNetworkEnabled =
      new QCheckBox(QStringLiteral("Key from the network (cwdaemon protocol, UDP)"), this);
  column->addWidget(cbNetworkEnabled);
  auto* rows = new QGridLayout;
  NetworkAddressEdit = new QLineEdit(this);
  NetworkPortSpin = new IntegerSpin(this);
  rows->addWidget(new QLabel(QStringLiteral("Address"), this), 0, 0);
  rows->addWidget(NetworkAddressEdit, 0, 1);
  rows->addWidget(new QLabel(QStringLiteral("Port"), this), 1, 0);
  rows->addWidget(NetworkPortSpin, 1, 1);
  column->addLayout(rows);
  NetworkWarning = new QLabel(this);
  NetworkWarning->setWordWrap(true);
  NetworkWarning->setStyleSheet(QStringLiteral("color: red"));
  column->addWidget(NetworkWarning);
  NetworkState = new QLabel(this);
  NetworkState->setWordWrap(true);
  column->addWidget(NetworkState);
  column->addStretch(1);
  connect(NetworkAddressEdit, &QLineEdit::textChanged, this, [this] { UpdateWarning(); });
}

void NetworkPage::Show(const NetworkSettings& settings) {
  cbNetworkEnabled->setChecked(settings.Enabled);
  NetworkAddressEdit->setText(QString::fromStdString(settings.Address));
  NetworkPortSpin->setValue(settings.Port);
  // setText emits textChanged only for a different text, so an address equal to the one already in
  // the box needs this call.
  UpdateWarning();
}

void NetworkPage::Read(NetworkSettings& settings) const {
  settings.Enabled = cbNetworkEnabled->isChecked();
  const std::string address = NetworkAddressEdit->text().trimmed().toStdString();
  // Checked after trimming: " ::1 " is stored as "::1", while "localhost" leaves settings.Address
  // as it was.
  if (IsNumericAddress(address)) settings.Address = address;
  if (IsValidNetworkPort(NetworkPortSpin->value())) settings.Port = NetworkPortSpin->value();
}

void NetworkPage::ShowServerState(const std::string& state, bool error) {
  NetworkState->setText(QString::fromStdString(state));
  NetworkState->setStyleSheet(error ? QStringLiteral("color: red") : QString());
}

void NetworkPage::UpdateWarning() {
  const std::string address = NetworkAddressEdit->text().trimmed().toStdString();
  std::string warning =
      IsNumericAddress(address)
          ? NetworkAddressWarning(address)
          : "\"" + address + "\" is not a numeric address; the last valid one is kept.";
  NetworkWarning->setText(QString::fromStdString(warning));
  // Hidden rather than left blank, so an empty warning takes no room in the column.
  NetworkWarning->setVisible(!warning.empty());
}
