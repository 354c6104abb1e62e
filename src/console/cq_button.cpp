/*
 * Draws a round push button and accepts the mouse only inside the drawn circle. QAbstractButton
 * runs the press logic: it asks hitButton whether the pointer counts, and the isDown() state that
 * results decides how paintEvent shades the face. Both take the circle from the widget's current
 * size, so they agree after a resize.
 */
#include "console/cq_button.h"

#include <QPainter>
#include <QRadialGradient>

namespace {

const QColor Teal(0, 128, 128);
constexpr qreal BevelWidth = 2;

}  // namespace

HemisphereButton::HemisphereButton(QWidget* parent) : QAbstractButton(parent) {
  setCheckable(false);
  // A click leaves the keyboard focus where it was.
  setFocusPolicy(Qt::NoFocus);
}

bool HemisphereButton::hitButton(const QPoint& pos) const {
  const QPointF c = QRectF(rect()).center();
  const qreal r = qMin(width(), height()) / 2.0;
  // Half a pixel is added to measure from the pixel's centre: at 28 by 28 the radius is 14, so (4,
  // 4) gives 180.5 against 196 and counts, while (3, 3) gives 220.5 and does not.
  const QPointF d = QPointF(pos) + QPointF(0.5, 0.5) - c;
  return d.x() * d.x() + d.y() * d.y() <= r * r;
}

void HemisphereButton::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const qreal side = qMin(width(), height());
  const QRectF outer((width() - side) / 2.0, (height() - side) / 2.0, side, side);

  // Lowered outer bevel: dark above left, light below right.
  QLinearGradient bevel(outer.topLeft(), outer.bottomRight());
  bevel.setColorAt(0, palette().color(QPalette::Dark));
  bevel.setColorAt(1, palette().color(QPalette::Light));
  p.setPen(Qt::NoPen);
  p.setBrush(bevel);
  p.drawEllipse(outer);

  // The face, lit from the upper left; pressed, the light moves to the lower
  // right so the dome looks pushed in.
  const QRectF face = outer.adjusted(BevelWidth, BevelWidth, -BevelWidth, -BevelWidth);
  const bool down = isDown();
  const QPointF light = down ? face.center() + QPointF(face.width() / 5, face.height() / 5)
                             : face.center() - QPointF(face.width() / 5, face.height() / 5);
  QRadialGradient shade(face.center(), face.width() / 2, light);
  shade.setColorAt(0, Teal.lighter(170));
  shade.setColorAt(1, Teal.darker(down ? 140 : 110));
  p.setBrush(shade);
  p.drawEllipse(face);

  p.setPen(isEnabled() ? palette().color(QPalette::ButtonText)
                       : palette().color(QPalette::Disabled, QPalette::ButtonText));
  p.setFont(font());
  const QRectF textBox = down ? face.translated(1, 1) : face;
  p.drawText(textBox, Qt::AlignCenter, text());
}
