/*
 * Asks fontconfig for the best scalable, upright face for a family and weight, and returns its
 * file and face number, or nothing when there is no match or the match has no file name. The
 * family goes into the pattern before monospace, so monospace is only the fallback.
 */
#include "reports/font_match.h"

#include <fontconfig/fontconfig.h>

#include <QFile>

namespace impresso {

std::optional<FontMatch> matchFont(const QString& family, bool bold) {
  FcPattern* pattern = FcPatternCreate();
  const QByteArray name = family.toUtf8();
  FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(name.constData()));
  FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>("monospace"));
  FcPatternAddInteger(pattern, FC_WEIGHT, bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
  FcPatternAddInteger(pattern, FC_SLANT, FC_SLANT_ROMAN);
  FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
  // Configuration and default substitution must complete the pattern before it is matched.
  FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult result = FcResultNoMatch;
  FcPattern* match = FcFontMatch(nullptr, pattern, &result);
  FcPatternDestroy(pattern);
  if (!match) return std::nullopt;

  std::optional<FontMatch> found;
  FcChar8* file = nullptr;
  // A match without a file name leaves found empty, so the caller gets nothing.
  if (FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch) {
    found = FontMatch{QFile::decodeName(reinterpret_cast<const char*>(file)), 0};
    // FC_INDEX also carries a variable font's named instance in its upper 16 bits; FreeType and
    // HarfBuzz take the face number alone.
    int index = 0;
    if (FcPatternGetInteger(match, FC_INDEX, 0, &index) == FcResultMatch) found->faceIndex = index & 0xFFFF;
  }
  FcPatternDestroy(match);
  return found;
}

}  // namespace impresso
