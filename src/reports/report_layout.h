#pragma once
// Laid-out pages and how they are drawn. Positions are in object units (1/96 inch) from the
// page's top-left corner, so one prepared report draws the same on a printer, a PDF, an image
// or the preview.
#include <QFont>
#include <QPair>
#include <QString>
#include <QVector>
#include <functional>

#include "common/bold_markup.h"

class QImage;
class QPagedPaintDevice;
class QPainter;

namespace impresso {

struct TextRun {
  QString text;
  bool bold = false;
  double x = 0;  // from the line's left edge
};

struct PreparedLine {
  double x = 0, y = 0;  // top-left corner of the line
  double height = 0, ascent = 0;
  QString fontFamily;
  double fontSize = 0;  // points
  QVector<TextRun> runs;
  QString text;     // the characters on this line, markup removed
  QString lineEnd;  // the source's line break after them ("" where the line wrapped)
  bool memoStart = false;
};

struct PreparedPage {
  double widthMm = 0, heightMm = 0;
  QVector<PreparedLine> lines;
};

QFont reportFont(const QString& family, double points, bool bold);

// How memo text is measured: with the memo's font (printers, PDF, images), or in character cells
// of a monospaced font, which needs no font database (the text output, fixed-width lines anyway),
// or with a monospaced font's own metrics without Qt Gui (monospaced_layout.h).
enum class TextMeasure { Font, CharacterCells, MonospacedFont };

// A memo's text laid out at a font family and size (points) in a width (units).
using TextLayout = QVector<PreparedLine> (*)(const QString& text, bool boldTags, const QString& fontFamily,
                                             double fontSize, double width);

// Lines of a memo's text wrapped at width (units), y from the memo's top. Line breaks are CR LF,
// LF or CR; a final line break adds no empty line.
QVector<PreparedLine> layoutText(const QString& text, bool boldTags, const QString& fontFamily,
                                 double fontSize, double width);
// The same in character cells (0.6 by 1.2 of the font size, as in common monospaced fonts): no
// font is loaded.
QVector<PreparedLine> layoutTextInCells(const QString& text, bool boldTags, const QString& fontFamily,
                                        double fontSize, double width);

// A fixed grid of character cells, in units: the cells' width, the height of a line of text and
// of an empty line, and the baseline below a line's top.
struct CellGrid {
  double cellWidth = 0;
  double lineHeight = 0, emptyLineHeight = 0;
  double ascent = 0;
  // Lines break where the Unicode line breaking rules allow (as Qt's layout), not only after spaces.
  bool unicodeLineBreaks = false;
  // How far a character's ink reaches past its cell, in units, regular or bold; none when unset.
  std::function<double(QChar, bool)> inkOverhang;
};
// The wrapping of layoutTextInCells on any grid (a monospaced font's own metrics).
QVector<PreparedLine> layoutTextInGrid(const QString& text, bool boldTags, const QString& fontFamily,
                                       double fontSize, double width, const CellGrid& grid);

// Which characters of the plain text are bold.
QVector<bool> boldFlags(const MarkedText& marked);
// The line break at end (CR LF, LF or CR), or none at the end of the text.
QString lineBreakAt(const QString& s, qsizetype end);

// Drawing (report_painting.cpp, Qt Gui) --------------------------------------------------------
// Draws one page with the painter's origin at the page's corner, at the device's resolution.
void paintPage(QPainter& painter, const PreparedPage& page);
// Draws the pages onto a printer or PDF writer, each page with its own size; throws Error when
// the device refuses a page size or cannot be painted on.
void paintPages(QPagedPaintDevice& device, const QVector<PreparedPage>& pages);
// All pages one below the other in one image at dpi dots per inch.
QImage pagesImage(const QVector<PreparedPage>& pages, double dpi);
// The pages' text without markup, with the source's line breaks; pages apart by form feeds.
QString pagesText(const QVector<PreparedPage>& pages);

}  // namespace impresso
