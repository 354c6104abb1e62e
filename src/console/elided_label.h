// A one-line label that cuts its text where it does not fit, with an
// ellipsis at the chosen end, and tells of a click. The whole text stays
// readable in its tooltip where the owner puts it there. UI thread.
#pragma once

#include <QString>
#include <QWidget>

class ElidedLabel : public QWidget {
  Q_OBJECT

 public:
  explicit ElidedLabel(Qt::TextElideMode mode, QWidget* parent = nullptr);

  QString Text() const { return text_; }
  void SetText(const QString& text);
  // The text as it is drawn at the label's width now.
  QString ShownText() const;

  QSize sizeHint() const override;

 signals:
  void Clicked();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  Qt::TextElideMode mode_;
  QString text_;
};
