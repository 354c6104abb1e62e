/*
 * A spin box over the whole int range; the settings file's integer parser decides what its text is
 * worth.
 */
#include "settings/integer_spin.h"

#include <limits>

#include "settings/ini_file.h"

IntegerSpin::IntegerSpin(QWidget* parent) : QSpinBox(parent) {
  setRange(std::numeric_limits<int>::min(), std::numeric_limits<int>::max());
  setButtonSymbols(QAbstractSpinBox::UpDownArrows);
}

QValidator::State IntegerSpin::validate(QString&, int&) const {
  return QValidator::Acceptable;
}

// "$1F" gives 31, "12x" gives 0.
int IntegerSpin::valueFromText(const QString& text) const {
  return ParseIniInteger(text.toStdString()).value_or(0);
}
