// GoogleTest with a QApplication on Qt's offscreen platform, set up as the
// program sets itself up (fonts, icon).
#include <gtest/gtest.h>

#include <QApplication>

#include "console/fonts.h"

int main(int argc, char** argv) {
  if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  InstallFontSubstitutions();
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
