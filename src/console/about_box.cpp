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

// No parent, and a window rather than a dialog: a dialog is made transient
// for the active window, and the task bar shows no entry for it.
TAboutBox::TAboutBox(const QString& settingsPath) : QDialog(nullptr) {
  setWindowTitle(QStringLiteral("About Tavok"));
  setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                 Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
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
  const QString caption = QStringLiteral("Settings: ");
  SettingsFile = Label(panel, caption, {8, 92, 306, 16}, font());
  // A long path is cut in its middle, so the file's name stays in view; the
  // tooltip has all of it.
  const QFontMetrics metrics(font());
  SettingsFile->setText(
      caption + metrics.elidedText(settingsPath, Qt::ElideMiddle,
                                   SettingsFile->width() - metrics.horizontalAdvance(caption)));
  SettingsFile->setToolTip(settingsPath);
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
