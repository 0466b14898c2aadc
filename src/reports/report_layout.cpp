#include "reports/report_layout.h"

#include <QTextBoundaryFinder>
#include <algorithm>
#include <cmath>

namespace impresso {
namespace {

// A character cell of a monospaced font, in ems, and the tab distance in cells.
constexpr double kCellWidthEm = 0.6;
constexpr double kCellHeightEm = 1.2;
constexpr qsizetype kTabCells = 8;

bool isSpace(QChar c) { return c == u' ' || c == u'\t'; }

}  // namespace

QVector<bool> boldFlags(const MarkedText& marked) {
  QVector<bool> boldAt(marked.plain.size(), false);
  for (const auto& [start, length] : marked.bold)
    std::fill(boldAt.begin() + start, boldAt.begin() + start + length, true);
  return boldAt;
}

QString lineBreakAt(const QString& s, qsizetype end) {
  if (end >= s.size()) return {};
  const bool crLf = s.at(end) == u'\r' && end + 1 < s.size() && s.at(end + 1) == u'\n';
  return s.mid(end, crLf ? 2 : 1);
}

QVector<PreparedLine> layoutTextInCells(const QString& text, bool boldTags, const QString& fontFamily,
                                        double fontSize, double width) {
  const double em = (fontSize > 0 ? fontSize : 8) * 96.0 / 72.0;
  CellGrid grid;
  grid.cellWidth = em * kCellWidthEm;
  grid.lineHeight = grid.emptyLineHeight = em * kCellHeightEm;
  grid.ascent = grid.lineHeight * 0.8;
  return layoutTextInGrid(text, boldTags, fontFamily, fontSize, width, grid);
}

QVector<PreparedLine> layoutTextInGrid(const QString& text, bool boldTags, const QString& fontFamily,
                                       double fontSize, double width, const CellGrid& grid) {
  const MarkedText marked = boldTags ? parseBoldMarkup(text) : withoutBoldTags(text);
  const QString& s = marked.plain;
  const QVector<bool> boldAt = boldFlags(marked);

  const double cellWidth = grid.cellWidth;
  // At least one character per line, whatever the width.
  const qsizetype columns = std::max<qsizetype>(1, qsizetype(std::floor(width / cellWidth)));

  QVector<PreparedLine> lines;
  double y = 0;
  const auto addLine = [&](qsizetype start, qsizetype end, const QString& lineEnd) {
    PreparedLine out;
    out.y = y;
    // A hard line without characters is as tall as the font; one with text as the line box.
    out.height = start == end ? grid.emptyLineHeight : grid.lineHeight;
    out.ascent = grid.ascent;
    y += out.height;
    out.fontFamily = fontFamily;
    out.fontSize = fontSize;
    out.text = s.mid(start, end - start);
    out.lineEnd = lineEnd;
    qsizetype column = 0;
    for (qsizetype i = start; i < end;) {
      if (s.at(i) == u'\t') {
        column = (column / kTabCells + 1) * kTabCells;
        ++i;
        continue;
      }
      const bool bold = boldAt[i];
      qsizetype j = i;
      while (j < end && boldAt[j] == bold && s.at(j) != u'\t') ++j;
      const QString run = s.mid(i, j - i);
      if (!run.trimmed().isEmpty()) out.runs.append({run, bold, column * cellWidth});
      column += j - i;
      i = j;
    }
    lines.append(out);
  };

  qsizetype pos = 0;
  while (pos < s.size()) {
    qsizetype end = pos;
    while (end < s.size() && s.at(end) != u'\r' && s.at(end) != u'\n') ++end;
    const QString lineEnd = lineBreakAt(s, end);
    // Where a line may break: after spaces, or by the Unicode rules as Qt's layout breaks.
    QVector<bool> breakBefore(end - pos + 1, false);
    for (qsizetype i = pos + 1; i < end; ++i)
      breakBefore[i - pos] = isSpace(s.at(i - 1)) && !isSpace(s.at(i));
    if (grid.unicodeLineBreaks) {
      QTextBoundaryFinder finder(QTextBoundaryFinder::Line, s.constData() + pos, end - pos);
      for (qsizetype b = finder.toNextBoundary(); b > 0 && b < end - pos; b = finder.toNextBoundary())
        if (finder.boundaryReasons() & QTextBoundaryFinder::BreakOpportunity) breakBefore[b] = true;
    }
    // Greedy wrapping at the last break that fits, else anywhere; spaces at a break hang past the
    // edge, as in the font layout, and a glyph's ink past its cell counts where a word ends.
    qsizetype start = pos;
    while (true) {
      qsizetype column = 0, breakAt = -1, i = start;
      for (; i < end; ++i) {
        const QChar c = s.at(i);
        if (i > start && breakBefore[i - pos]) breakAt = i;
        if (isSpace(c)) {
          column = c == u'\t' ? (column / kTabCells + 1) * kTabCells : column + 1;
          continue;
        }
        const bool wordEnds = i + 1 == end || breakBefore[i + 1 - pos] || isSpace(s.at(i + 1));
        const double ink = wordEnds && grid.inkOverhang ? grid.inkOverhang(c, boldAt[i]) : 0;
        if (column + 1 > columns || (ink > 0 && (column + 1) * cellWidth + ink > width)) break;
        ++column;
      }
      if (i >= end) break;
      const qsizetype cut = breakAt > start ? breakAt : std::max(i, start + 1);
      addLine(start, cut, QString());
      start = cut;
    }
    addLine(start, end, lineEnd);
    pos = end + lineEnd.size();
  }
  return lines;
}

QString pagesText(const QVector<PreparedPage>& pages) {
  QString out;
  for (qsizetype pi = 0; pi < pages.size(); ++pi) {
    if (pi > 0) out += u'\f';
    bool open = false;  // the last line written has no line break yet
    for (const PreparedLine& line : pages.at(pi).lines) {
      if (line.memoStart && open) out += QStringLiteral("\r\n");
      out += line.text;
      out += line.lineEnd;
      open = line.lineEnd.isEmpty();
    }
  }
  return out;
}

}  // namespace impresso
