// The round CQ push button: a shaded teal disc with a lowered bevel and a
// caption in the middle. Only its click is used. Presses outside the disc do
// not count. UI thread.
#pragma once

#include <QAbstractButton>

class HemisphereButton : public QAbstractButton {
  Q_OBJECT

 public:
  explicit HemisphereButton(QWidget* parent = nullptr);

  QSize sizeHint() const override { return {28, 28}; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  bool hitButton(const QPoint& pos) const override;
};
