#include "reports/monospaced_layout.h"

#include <cmath>

#include "common/bold_markup.h"
#include "reports/font_file.h"

namespace impresso {
namespace {

// Qt lays text out at this resolution (report_layout.cpp) in 26.6 fixed point.
constexpr double kLayoutDpi = 1200;
constexpr double kLayoutPxPerUnit = kLayoutDpi / 96.0;

double toFixed(double px) { return std::round(px * 64) / 64; }

// A metric in font units at pixelSize, as Qt's QFixed holds it.
double scaled(int fontUnits, double pixelSize, int unitsPerEm) {
  return std::trunc(toFixed(fontUnits * pixelSize) * 64 / unitsPerEm) / 64;
}

[[noreturn]] void needsFontLayout(const QString& why) { throw NeedsFontLayout(why); }

// Every character of the text has a glyph of the cell's width and stands alone; no tabs.
void checkCharacters(const QString& text, const FontFile& font, int cellAdvance) {
  for (char32_t c : QStringView(text).toUcs4()) {
    if (c == U'\r' || c == U'\n') continue;
    // Qt's tab stops are rounded apart from the cells.
    if (c == U'\t') needsFontLayout(QStringLiteral("tabulação"));
    // One cell per UTF-16 unit in the grid: a character beyond them would take two.
    if (c > 0xFFFF) needsFontLayout(QStringLiteral("caractere fora do plano básico"));
    const QChar::Category category = QChar::category(c);
    if (category == QChar::Mark_NonSpacing || category == QChar::Mark_SpacingCombining ||
        category == QChar::Mark_Enclosing || category == QChar::Other_Control ||
        category == QChar::Other_Format || category == QChar::Other_Surrogate)
      needsFontLayout(
          QStringLiteral("caractere combinado ou de controle U+%1").arg(uint(c), 4, 16, QLatin1Char('0')));
    const unsigned glyph = font.glyphIndex(c);
    if (glyph == 0 || font.advance(glyph) != cellAdvance)
      needsFontLayout(
          QStringLiteral("a fonte não tem U+%1 na largura fixa").arg(uint(c), 4, 16, QLatin1Char('0')));
  }
}

}  // namespace

MonospacedMetrics monospacedMetrics(const FontFile& font, double points) {
  // Qt's font engines take whole pixels at the layout's resolution, and metrics in 26.6 fixed point.
  const double pixelSize = std::round(points * kLayoutDpi / 72);
  const int upem = font.unitsPerEm();
  const double ascent = scaled(font.ascender(), pixelSize, upem);
  const double descent = scaled(font.descender(), pixelSize, upem);
  MonospacedMetrics out;
  out.advance = scaled(font.advance(font.glyphIndex(U' ')), pixelSize, upem) / kLayoutPxPerUnit;
  out.ascent = ascent / kLayoutPxPerUnit;
  out.descent = descent / kLayoutPxPerUnit;
  // A line box is whole pixels, with text or without.
  out.lineHeight = std::ceil(ascent + descent) / kLayoutPxPerUnit;
  return out;
}

QVector<PreparedLine> layoutTextInMonospacedFont(const QString& text, bool boldTags,
                                                 const QString& fontFamily, double fontSize, double width) {
  const MarkedText marked = boldTags ? parseBoldMarkup(text) : withoutBoldTags(text);
  const double points = fontSize > 0 ? fontSize : 8;
  const auto regular = FontFile::match(fontFamily, false);
  if (!regular->isFixedPitch())
    needsFontLayout(QStringLiteral("a fonte \"%1\" não é monoespaçada").arg(fontFamily));
  const int cellAdvance = regular->advance(regular->glyphIndex(U' '));
  // The text of each weight in its own font; bold must keep the regular cells and line box.
  QString regularText, boldText;
  QVector<bool> boldAt(marked.plain.size(), false);
  for (const auto& [start, length] : marked.bold)
    std::fill(boldAt.begin() + start, boldAt.begin() + start + length, true);
  for (qsizetype i = 0; i < marked.plain.size(); ++i)
    (boldAt[i] ? boldText : regularText) += marked.plain.at(i);
  checkCharacters(regularText, *regular, cellAdvance);
  std::shared_ptr<const FontFile> bold = regular;
  if (!boldText.isEmpty()) {
    bold = FontFile::match(fontFamily, true);
    // Without a bold face of its own Qt thickens the regular glyphs, which this writer cannot.
    if (bold->path() == regular->path() && bold->faceIndex() == regular->faceIndex())
      needsFontLayout(QStringLiteral("a fonte \"%1\" não tem negrito próprio").arg(fontFamily));
    if (bold->unitsPerEm() != regular->unitsPerEm() || bold->ascender() != regular->ascender() ||
        bold->descender() != regular->descender())
      needsFontLayout(QStringLiteral("o negrito de \"%1\" tem outras medidas").arg(fontFamily));
    checkCharacters(boldText, *bold, cellAdvance);
  }

  const MonospacedMetrics metrics = monospacedMetrics(*regular, points);
  CellGrid grid;
  grid.cellWidth = metrics.advance;
  grid.lineHeight = grid.emptyLineHeight = metrics.lineHeight;
  grid.ascent = metrics.ascent;

  // Qt breaks lines by the Unicode rules and counts the ink of a word's last glyph at the edge.
  grid.unicodeLineBreaks = true;
  const double unitsPerFontUnit =
      std::round(points * kLayoutDpi / 72) / regular->unitsPerEm() / kLayoutPxPerUnit;
  grid.inkOverhang = [&](QChar c, bool isBold) {
    const FontFile& font = isBold ? *bold : *regular;
    return font.inkOverhang(font.glyphIndex(c.unicode())) * unitsPerFontUnit;
  };
  return layoutTextInGrid(text, boldTags, fontFamily, fontSize, std::max(width, 1.0 / kLayoutPxPerUnit),
                          grid);
}

}  // namespace impresso
