// What needs Qt Gui: Qt's own text layout with the memo's font, and drawing the pages on a
// printer, a PDF writer or an image. Apart from the rest of the layout, so that a program that
// lays out and writes without Qt Gui links none of it.
#include <QFontMetricsF>
#include <QImage>
#include <QPageSize>
#include <QPagedPaintDevice>
#include <QPainter>
#include <QTextLayout>
#include <QTextOption>
#include <algorithm>
#include <cmath>

#include "common/error.h"
#include "reports/report_layout.h"

namespace impresso {
namespace {

// Layout happens at a high resolution so that wrapping does not depend on any output device.
constexpr double kLayoutDpi = 1200;
// Layout pixels per object unit: 1200 / 96 = 12.5, so a memo 200 units wide is wrapped at 2500 px,
// and every position is divided by this again.
constexpr double kLayoutPxPerUnit = kLayoutDpi / 96.0;

// The 1 by 1 image is only a paint device for measuring text. Its dots per metre make Qt measure
// fonts at 1200 dpi: 1200 / 0.0254 rounds to 47244.
QImage layoutDevice() {
  QImage device(1, 1, QImage::Format_RGB32);
  const int dpm = qRound(kLayoutDpi / 0.0254);
  device.setDotsPerMeterX(dpm);
  device.setDotsPerMeterY(dpm);
  return device;
}

// ExactMatch keeps the page's own millimetre size instead of a nearby standard size, so a page of
// any size, such as a roll page as tall as its content, keeps it.
QPageSize pageSizeOf(const PreparedPage& page) {
  return QPageSize(QSizeF(page.widthMm, page.heightMm), QPageSize::Millimeter, QString(),
                   QPageSize::ExactMatch);
}

}  // namespace

// Layout and painting both use this, so text is measured and drawn with the same font. A size of
// zero or less falls back to 8 points. The TypeWriter hint asks for a monospaced substitute when
// the family is missing. No hinting keeps advances apart from the device resolution.
QFont reportFont(const QString& family, double points, bool bold) {
  QFont font(family);
  font.setStyleHint(QFont::TypeWriter);
  font.setPointSizeF(points > 0 ? points : 8);
  font.setBold(bold);
  font.setHintingPreference(QFont::PreferNoHinting);
  return font;
}

QVector<PreparedLine> layoutText(const QString& text, bool boldTags, const QString& fontFamily,
                                 double fontSize, double width) {
  // boldAt has one flag per character of marked.plain. It is indexed by the absolute position pos
  // + i, because hard holds only one source line.
  const MarkedText marked = boldTags ? parseBoldMarkup(text) : withoutBoldTags(text);
  const QString& s = marked.plain;
  const QVector<bool> boldAt = boldFlags(marked);

  QImage device = layoutDevice();
  // The layout gets only the regular font. Bold comes from format ranges over the bold stretches.
  const QFont font = reportFont(fontFamily, fontSize, false);
  QTextCharFormat boldFormat;
  boldFormat.setFontWeight(QFont::Bold);
  QTextOption option;
  option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  // Design metrics keep advances unrounded at the layout resolution, so wrapping follows the font
  // rather than device pixels.
  option.setUseDesignMetrics(true);
  option.setTextDirection(Qt::LeftToRight);
  // Tabs stop every eight characters, as on a character printer (the distance is taken in
  // 1/96 inch and scaled to the device).
  option.setTabStopDistance(QFontMetricsF(font, &device).horizontalAdvance(u' ') * 8 / kLayoutPxPerUnit);
  // At least one character per line, whatever the width.
  const double widthPx = std::max(width * kLayoutPxPerUnit, 1.0);

  QVector<PreparedLine> lines;
  double y = 0;
  qsizetype pos = 0;
  // Each pass takes one hard line. end stops at the first CR or LF, and pos then skips the whole
  // break. For example, "a\r\nb" gives "a" with lineEnd "\r\n", then "b". A final break adds no
  // empty line, because pos then reaches s.size().
  while (pos < s.size()) {
    qsizetype end = pos;
    while (end < s.size() && s.at(end) != u'\r' && s.at(end) != u'\n') ++end;
    const QString lineEnd = lineBreakAt(s, end);
    const QString hard = s.mid(pos, end - pos);

    QTextLayout layout(hard, font, &device);
    layout.setTextOption(option);
    QList<QTextLayout::FormatRange> formats;
    // Makes one format range per unbroken stretch of bold characters. For plain "abcdef" with c, d
    // and e bold, that is one range {2, 3}.
    for (qsizetype i = 0; i < hard.size();) {
      if (!boldAt[pos + i]) {
        ++i;
        continue;
      }
      qsizetype j = i;
      while (j < hard.size() && boldAt[pos + j]) ++j;
      formats.append({static_cast<int>(i), static_cast<int>(j - i), boldFormat});
      i = j;
    }
    layout.setFormats(formats);
    layout.setCacheEnabled(true);
    layout.beginLayout();
    double ly = 0;
    // Every wrapped line gets the full width and sits right under the previous one. ly ends as the
    // hard line's total height in layout pixels.
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
      line.setLineWidth(widthPx);
      line.setPosition(QPointF(0, ly));
      ly += line.height();
    }
    layout.endLayout();

    const int count = layout.lineCount();
    // An empty hard line, as between two breaks in a row, yields no QTextLine. A line without runs
    // is made from the font's metrics, so its height and its line break are kept.
    if (count == 0) {
      const QFontMetricsF fm(font, &device);
      PreparedLine empty;
      empty.y = y;
      empty.height = fm.height() / kLayoutPxPerUnit;
      empty.ascent = fm.ascent() / kLayoutPxPerUnit;
      empty.fontFamily = fontFamily;
      empty.fontSize = fontSize;
      empty.lineEnd = lineEnd;
      y += empty.height;
      lines.append(empty);
    }
    for (int li = 0; li < count; ++li) {
      const QTextLine line = layout.lineAt(li);
      PreparedLine out;
      // Qt gives line positions in layout pixels relative to the hard line. They become units,
      // offset by the height of the hard lines above.
      out.y = y + line.y() / kLayoutPxPerUnit;
      out.height = line.height() / kLayoutPxPerUnit;
      out.ascent = line.ascent() / kLayoutPxPerUnit;
      out.fontFamily = fontFamily;
      out.fontSize = fontSize;
      const qsizetype start = line.textStart(), length = line.textLength();
      out.text = hard.mid(start, length);
      // Only the last wrapped piece of a hard line keeps the source's line break. The others get
      // an empty lineEnd, which marks a wrap.
      out.lineEnd = li == count - 1 ? lineEnd : QString();
      // Runs end where bold changes and at tabs, so each starts where the layout put it.
      for (qsizetype i = start; i < start + length;) {
        if (hard.at(i) == u'\t') {
          ++i;
          continue;
        }
        const bool bold = boldAt[pos + i];
        qsizetype j = i;
        while (j < start + length && boldAt[pos + j] == bold && hard.at(j) != u'\t') ++j;
        const QString run = hard.mid(i, j - i);
        if (!run.trimmed().isEmpty())
          out.runs.append({run, bold, line.cursorToX(static_cast<int>(i)) / kLayoutPxPerUnit});
        i = j;
      }
      lines.append(out);
    }
    y += ly / kLayoutPxPerUnit;
    // The source break is 0, 1 or 2 characters long, so pos lands on the first character of the
    // next hard line.
    pos = end + lineEnd.size();
  }
  return lines;
}

void paintPage(QPainter& painter, const PreparedPage& page) {
  QPaintDevice* device = painter.device();
  // Units to device pixels: a 300 dpi device gives 300 / 96 = 3.125 pixels per unit on each axis.
  const double sx = device->logicalDpiX() / 96.0, sy = device->logicalDpiY() / 96.0;
  for (const PreparedLine& line : page.lines) {
    for (const TextRun& run : line.runs) {
      painter.setFont(reportFont(line.fontFamily, line.fontSize, run.bold));
      // drawText takes the baseline, which lies at the line's top plus its ascent.
      painter.drawText(QPointF((line.x + run.x) * sx, (line.y + line.ascent) * sy), run.text);
    }
  }
}

void paintPages(QPagedPaintDevice& device, const QVector<PreparedPage>& pages) {
  // With no pages there is no job and no error.
  if (pages.isEmpty()) return;
  // The first page's size is set before the painter begins, because beginning opens the first page
  // at the device's current size.
  if (!device.setPageSize(pageSizeOf(pages.first())))
    throw Error(QStringLiteral("O tamanho de página %1 x %2 mm não foi aceito")
                    .arg(pages.first().widthMm)
                    .arg(pages.first().heightMm));
  // Zero margins put the painter's origin at the paper's corner, where prepared positions start.
  device.setPageMargins(QMarginsF(0, 0, 0, 0), QPageLayout::Millimeter);
  QPainter painter;
  if (!painter.begin(&device)) throw Error(QStringLiteral("Não foi possível iniciar a impressão"));
  painter.setPen(Qt::black);
  for (qsizetype i = 0; i < pages.size(); ++i) {
    if (i > 0) {
      // Each later page sets its own size before newPage. On failure the painter is ended before
      // the throw.
      if (!device.setPageSize(pageSizeOf(pages.at(i))) || !device.newPage()) {
        painter.end();
        throw Error(QStringLiteral("Não foi possível iniciar a página %1").arg(i + 1));
      }
    }
    paintPage(painter, pages.at(i));
  }
  // Ending can still fail when the output cannot be finished, and that failure is reported too.
  if (!painter.end()) throw Error(QStringLiteral("Não foi possível concluir a impressão"));
}

QImage pagesImage(const QVector<PreparedPage>& pages, double dpi) {
  const double pxPerMm = dpi / 25.4;
  int width = 0, height = 0;
  for (const PreparedPage& p : pages) {
    // The image is as wide as the widest page and as tall as all pages stacked. For example, 80 x
    // 100 mm and 80 x 50 mm at 203 dpi give 639 x (799 + 400) = 639 x 1199 px.
    width = std::max(width, static_cast<int>(std::lround(p.widthMm * pxPerMm)));
    height += static_cast<int>(std::lround(p.heightMm * pxPerMm));
  }
  // No pages, or sizes that round to zero, give a null image.
  if (width <= 0 || height <= 0) return {};
  QImage image(width, height, QImage::Format_RGB32);
  if (image.isNull()) throw Error(QStringLiteral("Memória insuficiente para a imagem do relatório"));
  // The image's resolution is what makes paintPage scale units by dpi / 96 here.
  const int dpm = qRound(dpi / 0.0254);
  image.setDotsPerMeterX(dpm);
  image.setDotsPerMeterY(dpm);
  image.fill(Qt::white);
  QPainter painter(&image);
  painter.setPen(Qt::black);
  painter.setRenderHint(QPainter::TextAntialiasing);
  int top = 0;
  for (const PreparedPage& p : pages) {
    painter.save();
    // Each page is shifted down by the rounded heights of the pages above it. The image height
    // uses the same rounding, so pages meet with no gap or overlap.
    painter.translate(0, top);
    paintPage(painter, p);
    painter.restore();
    top += static_cast<int>(std::lround(p.heightMm * pxPerMm));
  }
  return image;
}

}  // namespace impresso
