// The about box: product name, edition, version, release date and the
// settings file in use. Modeless, no buttons (its close box closes it), with
// a task-bar entry of its own. UI thread.
#pragma once

#include <QDialog>

class QLabel;

class TAboutBox : public QDialog {
  Q_OBJECT

 public:
  static constexpr int ClientWidth = 338;
  static constexpr int ClientHeight = 135;

  explicit TAboutBox(const QString& settingsPath);

  QLabel* ProductName;
  QLabel* Edition;
  QLabel* Version;
  QLabel* ReleaseDate;
  QLabel* SettingsFile;

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  bool centred_ = false;  // centred on the screen when first shown, then left where moved
};
