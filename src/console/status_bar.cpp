#include "console/status_bar.h"

#include <QMouseEvent>
#include <QPainter>

PanelStatusBar::PanelStatusBar(int panelCount, int panelWidth, QWidget* parent)
    : QWidget(parent), panels_(panelCount, Panel{panelWidth, {}}) {}

void PanelStatusBar::SetPanelWidth(int i, int width) {
  panels_.at(i).Width = width;
  update();
}

void PanelStatusBar::SetPanelText(int i, const QString& text) {
  panels_.at(i).Text = text;
  update();
}

void PanelStatusBar::ShowMessage(const QString& message) {
  if (message == message_) return;
  message_ = message;
  setToolTip(message);  // the whole message where the bar cuts it
  update();
}

void PanelStatusBar::mouseReleaseEvent(QMouseEvent*) {
  ClearMessage();
}

void PanelStatusBar::PaintPanel(QPainter& painter, QRect box, const QString& text) {
  const QPalette& pal = palette();
  // A sunken one-pixel bevel around each panel, as status bars draw them.
  painter.setPen(pal.color(QPalette::Dark));
  painter.drawLine(box.topLeft(), box.topRight());
  painter.drawLine(box.topLeft(), box.bottomLeft());
  painter.setPen(pal.color(QPalette::Light));
  painter.drawLine(box.bottomLeft(), box.bottomRight());
  painter.drawLine(box.topRight(), box.bottomRight());
  const QRect textBox = box.adjusted(2, 1, -1, -1);
  painter.setPen(pal.color(QPalette::WindowText));
  painter.setClipRect(textBox);
  painter.drawText(textBox, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text);
  painter.setClipping(false);
}

void PanelStatusBar::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  // A row is left under the bevels: on the window's last row their bottom
  // line would be lost against the window's edge.
  const int boxHeight = height() - 2;
  if (!message_.isEmpty()) {
    PaintPanel(painter, QRect(0, 1, width() - 1, boxHeight), message_);
    return;
  }
  int left = 0;
  for (const Panel& panel : panels_) {
    const QRect box(left, 1, panel.Width - 2, boxHeight);
    left += panel.Width;
    if (box.width() > 0) PaintPanel(painter, box, panel.Text);
  }
}
