// Memo text laid out in character cells, as the text output does it without a font database (a
// core application only): wrapping at the last space that fits, else anywhere, spaces hanging at
// the break, tabs to every eighth cell, the source's line breaks kept.
#include <gtest/gtest.h>

#include "reports/report_layout.h"

namespace {

using impresso::layoutTextInCells;
using impresso::PreparedLine;

// A cell of 8-point text is 0.6 em: 6.4 units of 1/96 inch.
constexpr double kCell = 8 * 96.0 / 72.0 * 0.6;

QStringList texts(const QVector<PreparedLine>& lines) {
  QStringList out;
  for (const PreparedLine& l : lines) out << l.text + l.lineEnd;
  return out;
}

TEST(TextCells, WrapsAtTheLastSpaceThatFitsElseAnywhere) {
  const struct {
    const char* text;
    int columns;
    QStringList lines;
  } cases[] = {
      {"abc def ghi", 7, {"abc def ", "ghi"}},
      {"abc def ghi", 11, {"abc def ghi"}},
      {"abcdefghij", 4, {"abcd", "efgh", "ij"}},
      {"ab    cd", 3, {"ab    ", "cd"}},
      {"a\r\n\r\nb\rc\n", 5, {"a\r\n", "\r\n", "b\r", "c\n"}},
      {"\tx", 5, {"\t", "x"}},
      {"x", 0, {"x"}},
  };
  for (const auto& c : cases) {
    const auto lines =
        layoutTextInCells(QString::fromUtf8(c.text), false, "DejaVu Sans Mono", 8, c.columns * kCell + 0.1);
    EXPECT_EQ(texts(lines), c.lines) << c.text << " in " << c.columns;
    for (qsizetype i = 1; i < lines.size(); ++i) EXPECT_GT(lines[i].y, lines[i - 1].y) << c.text;
  }
}

TEST(TextCells, RunsStartAtTheirCellAndKeepBold) {
  const auto lines = layoutTextInCells("<b>ab</b> cd\tef", true, "DejaVu Sans Mono", 8, 40 * kCell);
  ASSERT_EQ(lines.size(), 1);
  EXPECT_EQ(lines[0].text, "ab cd\tef");
  ASSERT_EQ(lines[0].runs.size(), 3);
  EXPECT_EQ(lines[0].runs[0].text, "ab");
  EXPECT_TRUE(lines[0].runs[0].bold);
  EXPECT_EQ(lines[0].runs[1].text, " cd");
  EXPECT_FALSE(lines[0].runs[1].bold);
  EXPECT_DOUBLE_EQ(lines[0].runs[1].x, 2 * kCell);
  EXPECT_EQ(lines[0].runs[2].text, "ef");
  EXPECT_DOUBLE_EQ(lines[0].runs[2].x, 8 * kCell);
}

}  // namespace
