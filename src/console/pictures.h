// The tool-bar pictures and the application icon, drawn from our own SVG
// resources. UI thread, after the QApplication exists.
#pragma once

#include <QIcon>
#include <QString>

// An icon with the picture rendered at each of the given square sizes.
QIcon SvgIcon(const QString& resource, std::initializer_list<int> sizes);

QIcon ExitPicture();
QIcon OptionsPicture();
QIcon ApplicationIcon();
