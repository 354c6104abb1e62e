/*
 * Keeps the full text and cuts it afresh at each paint, so a resize needs no bookkeeping.
 */
#include "console/elided_label.h"

#include <QMouseEvent>
#include <QPainter>

ElidedLabel::ElidedLabel(Qt::TextElideMode mode, QWidget* parent) : QWidget(parent), mode_(mode) {
  // Whatever its parent's background (a menu bar's is a button's).
  setForegroundRole(QPalette::WindowText);
}

void ElidedLabel::SetText(const QString& text) {
  if (text == text_) return;
  text_ = text;
  // The size hint follows the full text, so the layout has to ask again; the repaint is requested
  // separately because the geometry may stay the same.
  updateGeometry();
  update();
}

QString ElidedLabel::ShownText() const {
  return fontMetrics().elidedText(text_, mode_, width());
}

QSize ElidedLabel::sizeHint() const {
  return {fontMetrics().horizontalAdvance(text_), fontMetrics().height()};
}

void ElidedLabel::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setPen(palette().color(foregroundRole()));
  painter.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, ShownText());
}

void ElidedLabel::mouseReleaseEvent(QMouseEvent* event) {
  QWidget::mouseReleaseEvent(event);
  // A release can arrive after the pointer was dragged off the label; that is no click.
  if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
    emit Clicked();
  }
}
