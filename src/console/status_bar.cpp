#include "console/status_bar.h"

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

void PanelStatusBar::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const QPalette& pal = palette();
  int left = 0;
  for (const Panel& panel : panels_) {
    const QRect box(left, 2, panel.Width - 2, height() - 2);
    left += panel.Width;
    if (box.width() <= 0) continue;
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
    painter.drawText(textBox, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, panel.Text);
    painter.setClipping(false);
  }
}
