// Memo text laid out with a monospaced font's own metrics (no Qt Gui) against Qt's text layout of
// the same text: the same lines, positions and heights, or a refusal where they could differ.
#include <gtest/gtest.h>

#include <QRandomGenerator>

#include "reports/monospaced_layout.h"

namespace {

using impresso::layoutText;
using impresso::layoutTextInMonospacedFont;
using impresso::NeedsFontLayout;
using impresso::PreparedLine;

const QString kFont = QStringLiteral("DejaVu Sans Mono");
// The receipt memo's width on 80 mm paper.
constexpr double kMemoWidth = 272;
// Far below a dot of a thermal printer (1/203 inch is 0.47 units).
constexpr double kTolerance = 0.01;

void expectSameLines(const QVector<PreparedLine>& lean, const QVector<PreparedLine>& qt,
                     const QString& text) {
  ASSERT_EQ(lean.size(), qt.size()) << text.toStdString();
  for (qsizetype i = 0; i < qt.size(); ++i) {
    const PreparedLine &a = lean[i], &b = qt[i];
    SCOPED_TRACE(QStringLiteral("%1, line %2").arg(text).arg(i).toStdString());
    EXPECT_EQ(a.text, b.text);
    EXPECT_EQ(a.lineEnd, b.lineEnd);
    EXPECT_NEAR(a.y, b.y, kTolerance);
    EXPECT_NEAR(a.height, b.height, kTolerance);
    EXPECT_NEAR(a.ascent, b.ascent, kTolerance);
    ASSERT_EQ(a.runs.size(), b.runs.size());
    for (qsizetype r = 0; r < b.runs.size(); ++r) {
      EXPECT_EQ(a.runs[r].text, b.runs[r].text);
      EXPECT_EQ(a.runs[r].bold, b.runs[r].bold);
      EXPECT_NEAR(a.runs[r].x, b.runs[r].x, kTolerance);
    }
  }
}

TEST(MonospacedLayout, GivesQtsLinesForTheReceiptFont) {
  const char* cases[] = {
      "PEDIDO 1234",
      "<b>Pizza grande</b>   R$ 89,80\r\nEntrega: Rua das Flores, 12",
      "a\r\n\r\nb\rc\n",
      "Pão de queijo, açaí (1/2) - 10% #@!",
      "-----------------------------------------",  // the separator, 41 cells
      "<b>TOTAL</b>\n\n<b>    </b>fim",
      // Lines that wrap: at spaces, after hyphens and slashes, inside a word too long for a line.
      "Rua das Acácias, 1250 -  Jardim Paulista - 01452-000",
      "Observação: entregar no portão lateral/fundos, tocar 2x (interfone quebrado)",
      "https://exemplo.com.br/pedidos/1234?loja=17&via=2 http://a.b/c",
      "Supercalifragilisticexpialidocious-pizza-de-calabresa-com-catupiry-extra",
      "R$ 1.234,56 R$1.234,56 10% 1/2 3x4 (grande) [média] {p} \"aspas\" 'a' ¿Qué? ¡Sí! «x»",
      "<b>Pizza Calabresa com Catupiry e bacon</b> grande borda recheada",
  };
  for (double size : {8.0, 7.0, 10.5}) {
    for (const char* c : cases) {
      const QString text = QString::fromUtf8(c);
      const double width = kMemoWidth * size / 8;
      expectSameLines(layoutTextInMonospacedFont(text, true, kFont, size, width),
                      layoutText(text, true, kFont, size, width), text);
    }
  }
}

// Order texts are anything a customer types: random words, numbers and punctuation at widths
// from a few characters to the whole memo.
TEST(MonospacedLayout, GivesQtsLinesForRandomText) {
  const QStringList pieces = {"a", "pizza", "calabresa", "1250", "R$",  "57,40", "-", "/", "(", ")", ",",
                              ".", ":",     ";",         "!",    "?",   "%",     "&", "+", "=", "@", "#",
                              "'", "\"",    "ção",       "Ção",  "º",   "ª",     "_", "|", "*", "~", "^",
                              "€", "°",     "·",         "…",    "—",   "–",     "<", ">", "[", "]", "{",
                              "}", "$",     "0",         "1/2",  "12h", "x",     "W", "m", "é", "ñ", "ß"};
  QRandomGenerator random(28);
  int wrapped = 0;
  for (int n = 0; n < 400; ++n) {
    QString text;
    const int count = random.bounded(1, 30);
    for (int i = 0; i < count; ++i) {
      text += pieces.at(random.bounded(pieces.size()));
      const int gap = random.bounded(6);
      if (gap < 3) text += QString(gap, u' ');
    }
    if (random.bounded(4) == 0)
      text = "<b>" + text.left(text.size() / 2) + "</b>" + text.mid(text.size() / 2);
    const double width = random.bounded(1, 44) * 6.405 + random.bounded(6.4);
    const auto qt = layoutText(text, true, kFont, 8, width);
    expectSameLines(layoutTextInMonospacedFont(text, true, kFont, 8, width), qt,
                    text + QStringLiteral(" at %1").arg(width));
    if (HasFailure()) return;
    wrapped += qt.size() > 1;
  }
  EXPECT_GT(wrapped, 200);  // most cases wrap
}

TEST(MonospacedLayout, RefusesWhatQtCouldLayOutOtherwise) {
  const struct {
    const char* family;
    const char* text;
    double width;
  } cases[] = {
      {"DejaVu Sans", "proportional", kMemoWidth},
      {"DejaVu Sans Mono", "cafe\xCC\x81", kMemoWidth},      // combining accent
      {"DejaVu Sans Mono", "\xE6\xBC\xA2", kMemoWidth},      // no glyph
      {"DejaVu Sans Mono", "\xF0\x9F\x8D\x95", kMemoWidth},  // beyond 16 bits
      {"DejaVu Sans Mono", "a\tb", kMemoWidth},              // Qt's own tab stops
  };
  for (const auto& c : cases)
    EXPECT_THROW(layoutTextInMonospacedFont(QString::fromUtf8(c.text), true, c.family, 8, c.width),
                 NeedsFontLayout)
        << c.text;
}

}  // namespace
