#pragma once
// Memo text laid out with a monospaced font's own metrics (fontconfig and FreeType, no Qt Gui):
// the same lines, positions and heights as Qt's text layout gives for that font, where the two
// are sure to agree. Where they might not, it says so and lays out nothing.
#include "common/error.h"
#include "reports/report_layout.h"

namespace impresso {

// The text needs Qt's text layout: a proportional font, a character the font lacks or that
// combines, a tab, or bold text in a font without a bold face (Qt thickens the regular one).
class NeedsFontLayout : public Error {
 public:
  using Error::Error;
};

class FontFile;

// A monospaced font's cell and line box at a size, in units, as Qt's layout takes them.
struct MonospacedMetrics {
  double advance = 0;  // from one character to the next
  double ascent = 0, descent = 0;
  double lineHeight = 0;
};
MonospacedMetrics monospacedMetrics(const FontFile& font, double points);

// As layoutText; throws NeedsFontLayout where it could differ from it, Error when no font file
// is found.
QVector<PreparedLine> layoutTextInMonospacedFont(const QString& text, bool boldTags,
                                                 const QString& fontFamily, double fontSize, double width);

}  // namespace impresso
