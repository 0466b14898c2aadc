// The PDF the program writes itself against QPdfWriter's of the same pages: the same words at
// the same places on pages of the same sizes, and the text back out of it.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QFile>
#include <QTemporaryDir>

#include "reports/monospaced_layout.h"
#include "reports/pdf_document.h"
#include "reports/report_export.h"
#include "support/cups_queues.h"

namespace {

using namespace impresso;
using printtest::pdfWords;

// Points; pdftotext rounds a word's box to a few hundredths.
constexpr double kTolerance = 0.05;

PreparedPage page(double widthMm, double heightMm, const QString& text, double fontSize = 8) {
  PreparedPage out{widthMm, heightMm,
                   layoutTextInMonospacedFont(text, true, "DejaVu Sans Mono", fontSize, 272)};
  for (PreparedLine& line : out.lines) {
    line.x += 4;
    line.y += 7.5;
  }
  return out;
}

QString saved(const QTemporaryDir& dir, const QString& name, const QByteArray& bytes) {
  const QString path = dir.filePath(name);
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) return {};
  return path;
}

QString pdfInfo(const QString& pdf, const QString& field) {
  const QString out = printtest::runOk("pdfinfo", {"-f", "1", "-l", "9", pdf});
  QStringList values;
  for (const QString& line : out.split(u'\n'))
    if (line.startsWith(field)) values << line.mid(line.indexOf(u':') + 1).trimmed();
  return values.join(u'|');
}

TEST(PdfDocument, MatchesQtsPdfOfTheSamePages) {
  const QVector<PreparedPage> pages = {
      page(80, 60.5,
           "<b>PIZZARIA FORNO DE PEDRA</b>\r\n-----------------------------------------\r\n"
           "Pedido 1234   13/12/2026 15:40\r\n\r\n1x Pizza grande (1/2 calabresa)\r\n"
           "   <b>R$ 89,80</b>\r\nPão de queijo, açaí & \"coração\" <tag>\r\n"),
      page(58, 30, "<b>TOTAL</b>     R$ 12,50", 10),
  };
  QTemporaryDir dir;
  const QString lean = saved(dir, "lean.pdf", pdfDocument(pages, "Comprovante"));
  QBuffer qtBytes;
  qtBytes.open(QIODevice::WriteOnly);
  writePdf(qtBytes, pages, "Comprovante");
  const QString qt = saved(dir, "qt.pdf", qtBytes.data());
  ASSERT_FALSE(lean.isEmpty());
  ASSERT_FALSE(qt.isEmpty());

  EXPECT_EQ(printtest::pdfText(lean), printtest::pdfText(qt));
  EXPECT_EQ(pdfInfo(lean, "Page"), pdfInfo(qt, "Page"));  // pages and each page's size
  EXPECT_EQ(pdfInfo(lean, "Title"), "Comprovante");
  const auto a = pdfWords(lean), b = pdfWords(qt);
  ASSERT_EQ(a.size(), b.size());
  ASSERT_GT(a.size(), 20);
  for (qsizetype i = 0; i < b.size(); ++i) {
    SCOPED_TRACE(b[i].text.toStdString());
    EXPECT_EQ(a[i].text, b[i].text);
    EXPECT_NEAR(a[i].xMin, b[i].xMin, kTolerance);
    EXPECT_NEAR(a[i].xMax, b[i].xMax, kTolerance);
    EXPECT_NEAR(a[i].yMin, b[i].yMin, kTolerance);
    EXPECT_NEAR(a[i].yMax, b[i].yMax, kTolerance);
  }
}

TEST(PdfDocument, EmbedsEachUsedFontOnce) {
  const QByteArray pdf = pdfDocument({page(80, 40, "<b>a</b> b"), page(80, 40, "c <b>d</b>")}, "x");
  EXPECT_TRUE(pdf.startsWith("%PDF-1.4"));
  EXPECT_EQ(pdf.count("/FontFile2"), 2);
  EXPECT_EQ(pdf.count("/Type /Page "), 2);
  // Four glyphs of each font and their tables, not the whole font files (over 300 kB each).
  EXPECT_LT(pdf.size(), 40000);
}

}  // namespace
