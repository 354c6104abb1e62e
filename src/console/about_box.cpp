#include "console/about_box.h"

#include <QFrame>
#include <QGuiApplication>
#include <QLabel>
#include <QScreen>

#include "console/fonts.h"
#include "console/pictures.h"

#ifndef TAVOK_VERSION
#error "TAVOK_VERSION comes from the build"
#endif

namespace {

QLabel* Label(QWidget* parent, const QString& text, QRect geometry, const QFont& font) {
  auto* label = new QLabel(text, parent);
  label->setGeometry(geometry);
  label->setFont(font);
  return label;
}

}  // namespace

// No parent: a top-level window of its own gets its own task-bar entry.
TAboutBox::TAboutBox(const QString& settingsPath) : QDialog(nullptr) {
  setWindowTitle(QStringLiteral("About Tavok"));
  setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowCloseButtonHint |
                 Qt::WindowTitleHint);
  setFixedSize(ClientWidth, ClientHeight);
  setFont(PixelFont(QGuiApplication::font().family(), 13));

  auto* panel = new QFrame(this);
  panel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
  panel->setGeometry(8, 8, ClientWidth - 16, ClientHeight - 16);

  auto* icon = new QLabel(panel);
  icon->setGeometry(8, 8, 49, 42);
  icon->setPixmap(ApplicationIcon().pixmap(64).scaled(49, 42));

  const QFont title = PixelFont(QStringLiteral("Arial"), 16, true, true);
  ProductName = Label(panel, QStringLiteral("Tavok Lite"), {72, 8, 240, 22}, title);
  Edition = Label(panel, QStringLiteral("for Windows"), {72, 30, 240, 22}, title);
  Version = Label(panel, QStringLiteral("Version " TAVOK_VERSION), {8, 58, 300, 16}, font());
  ReleaseDate = Label(panel, QStringLiteral("Not yet released"), {8, 74, 300, 16}, font());
  SettingsFile =
      Label(panel, QStringLiteral("Settings: ") + settingsPath, {8, 92, 306, 16}, font());
  SettingsFile->setToolTip(settingsPath);  // a long path is cut at the panel's edge
}

void TAboutBox::showEvent(QShowEvent* event) {
  const QScreen* screen = QGuiApplication::primaryScreen();
  if (!centred_ && screen != nullptr) {
    centred_ = true;
    const QRect area = screen->availableGeometry();
    move(area.center() - QPoint(width() / 2, height() / 2));
  }
  QDialog::showEvent(event);
}
