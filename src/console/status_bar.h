// The main window's status bar: a row of fixed-width panels, each showing one
// text cut off at its right edge, in the bar's own font (the main window's).
// Widths and texts are set from outside (FormResize, ShowSettings). Now and
// then one message covers the whole bar for a while. UI thread.
#pragma once

#include <QString>
#include <QWidget>
#include <vector>

class PanelStatusBar : public QWidget {
  Q_OBJECT

 public:
  PanelStatusBar(int panelCount, int panelWidth, QWidget* parent = nullptr);

  int PanelCount() const { return static_cast<int>(panels_.size()); }
  int PanelWidth(int i) const { return panels_.at(i).Width; }
  QString PanelText(int i) const { return panels_.at(i).Text; }
  void SetPanelWidth(int i, int width);
  void SetPanelText(int i, const QString& text);

  // A message across the whole bar, over the panels, until ClearMessage or a
  // click; the panels keep their texts underneath. Empty: none.
  QString Message() const { return message_; }
  void ShowMessage(const QString& message);
  void ClearMessage() { ShowMessage({}); }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  void PaintPanel(QPainter& painter, QRect box, const QString& text);

  struct Panel {
    int Width;
    QString Text;
  };
  std::vector<Panel> panels_;
  QString message_;
};
