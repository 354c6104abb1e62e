// The preferences' spin boxes: an integer text with arrows that step by 1 and
// no limits at all. Any text may be typed; the value is the integer the text
// holds (the settings file's integer form), or 0 when it holds none. UI thread.
#pragma once

#include <QLineEdit>
#include <QSpinBox>

class IntegerSpin : public QSpinBox {
  Q_OBJECT

 public:
  explicit IntegerSpin(QWidget* parent = nullptr);

  // The text box inside, for typing.
  QLineEdit* Edit() const { return lineEdit(); }

 protected:
  QValidator::State validate(QString& text, int& pos) const override;
  int valueFromText(const QString& text) const override;
};
