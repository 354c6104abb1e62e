/*
 * Settles which installed fonts stand in for the requested faces and builds fonts of a fixed pixel
 * size. InstallFontSubstitutions feeds QFont's global substitution table, partly from fontconfig's
 * answers, and QFont consults that table when it resolves a family such as one given to PixelFont.
 */
#include "console/fonts.h"

#include <fontconfig/fontconfig.h>

#include <memory>

namespace {

struct PatternFree {
  void operator()(FcPattern* p) const { FcPatternDestroy(p); }
};
using Pattern = std::unique_ptr<FcPattern, PatternFree>;

}  // namespace

QString FontconfigFamily(const QString& requested) {
  Pattern pattern(FcNameParse(reinterpret_cast<const FcChar8*>(requested.toUtf8().constData())));
  if (!pattern) return requested;
  // FcFontMatch expects both substitution steps to have been run on the pattern first.
  FcConfigSubstitute(nullptr, pattern.get(), FcMatchPattern);
  FcDefaultSubstitute(pattern.get());
  FcResult result = FcResultNoMatch;
  Pattern match(FcFontMatch(nullptr, pattern.get(), &result));
  FcChar8* family = nullptr;
  // The family string belongs to match, so it is copied into a QString before match is destroyed
  // on return.
  if (!match || FcPatternGetString(match.get(), FC_FAMILY, 0, &family) != FcResultMatch) {
    return requested;
  }
  return QString::fromUtf8(reinterpret_cast<const char*>(family));
}

void InstallFontSubstitutions() {
  QFont::insertSubstitution(JapaneseFace, JapaneseFaceSubstitute);
  for (const QString& face : {QStringLiteral("Arial"), QStringLiteral("MS Sans Serif")}) {
    QFont::insertSubstitution(face, FontconfigFamily(face));
  }
}

QFont PixelFont(const QString& family, int pixels, bool bold, bool italic) {
  QFont font(family);
  font.setPixelSize(pixels);
  font.setBold(bold);
  font.setItalic(italic);
  font.setUnderline(false);
  font.setStrikeOut(false);
  // Every property counts as set, so nothing of a parent's font (the one the
  // font command assigns to the main window) leaks into this one.
  font.setResolveMask(QFont::AllPropertiesResolved);
  return font;
}
