// The faces the windows were designed with, and what stands in for them here.
// "ＭＳ ゴシック" is missing on Linux: IPAGothic has its metrics (6.5 px
// half-width, 13 px full-width glyphs at 13 px). "Arial" and "MS Sans Serif"
// become whatever fontconfig picks for those names. UI thread, after the
// QApplication exists.
#pragma once

#include <QFont>
#include <QString>

inline const QString JapaneseFace = QStringLiteral("ＭＳ ゴシック");
inline const QString JapaneseFaceSubstitute = QStringLiteral("IPAGothic");

// Registers the substitutions with QFont; call once before any window is made.
void InstallFontSubstitutions();

// The family fontconfig matches for a requested family name.
QString FontconfigFamily(const QString& requested);

// A face at a size in pixels.
QFont PixelFont(const QString& family, int pixels, bool bold = false, bool italic = false);
