/*
 * Turns SVG resources into icons: each picture function names a resource and its sizes, and
 * SvgIcon draws one pixmap per size.
 */
#include "console/pictures.h"

#include <QPainter>
#include <QPixmap>
#include <QSvgRenderer>

// The resources live in a static library: register them before first use.
static void InitPictures() {
  // The static's initializer runs on the first call only, so later icons skip the registration.
  static const bool done = [] {
    Q_INIT_RESOURCE(resources);
    return true;
  }();
  (void)done;
}

QIcon SvgIcon(const QString& resource, std::initializer_list<int> sizes) {
  InitPictures();
  QSvgRenderer renderer(resource);
  QIcon icon;
  for (int size : sizes) {
    QPixmap pixmap(size, size);
    // A new pixmap's pixels are uninitialized; the picture may not cover them all.
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    renderer.render(&painter);
    // Painting must end before the pixmap is copied into the icon.
    painter.end();
    icon.addPixmap(pixmap);
  }
  return icon;
}

QIcon ExitPicture() {
  return SvgIcon(QStringLiteral(":/tavok/exit.svg"), {18});
}
QIcon OptionsPicture() {
  return SvgIcon(QStringLiteral(":/tavok/options.svg"), {18});
}
QIcon ApplicationIcon() {
  return SvgIcon(QStringLiteral(":/tavok/tavok.svg"), {16, 24, 32, 48, 64});
}
