// The ESC/POS bytes of a receipt text: the job's frame, the margin, bold markup, line breaks, code
// page 860 and what becomes of characters and control bytes that order texts may carry.
#include "receipt/escpos_encoder.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QString>

using impresso::encodeEscPos;

namespace {

const QByteArray kBoldOn(
    "\x1b"
    "E\x01",
    3);
const QByteArray kBoldOff(
    "\x1b"
    "E\x00",
    3);
// Initialise, code page 860, then GS L and its two bytes.
const QByteArray kStart("\x1b@\x1bt\x03\x1dL", 7);
// Feed four lines, partial cut.
const QByteArray kEnd(
    "\x1b"
    "d\x04\x1dV\x01",
    6);

QByteArray bytes(std::initializer_list<int> values) {
  QByteArray out;
  for (int v : values) out += char(v);
  return out;
}

// The part between the margin and the feed; fails the test when the frame is not there.
QByteArray body(const QString& receipt, int marginMm = 0) {
  const QByteArray job = encodeEscPos(receipt, marginMm);
  EXPECT_TRUE(job.startsWith(kStart)) << job.toHex().constData();
  EXPECT_TRUE(job.endsWith(kEnd)) << job.toHex().constData();
  return job.mid(kStart.size() + 2, job.size() - kStart.size() - 2 - kEnd.size());
}

struct Case {
  const char* name;
  QString receipt;
  QByteArray expected;
};

TEST(EscPosEncoderTest, LinesAndBoldMarkup) {
  const Case cases[] = {
      {"CR LF lines, an empty one", "Pedido\r\n\r\nFim\r\n", "Pedido\n\nFim\n"},
      {"LF and CR breaks; a last line without one still ends", "a\nb\rc", "a\nb\nc\n"},
      {"nothing to print", "", ""},
      {"a bold line", "<b>1234</b>\r\nLoja\r\n", kBoldOn + "1234" + kBoldOff + "\nLoja\n"},
      {"a bold label", "<b>Valor Total:</b> 55,00\r\n", kBoldOn + "Valor Total:" + kBoldOff + " 55,00\n"},
      {"asterisk pair", "Pedido *123*\r\n", "Pedido " + kBoldOn + "123" + kBoldOff + "\n"},
      {"odd asterisk stays", "5 * 3\r\n", "5 * 3\n"},
      {"the composer's starred literal", "<b>**Dados nao localizados**</b>\r\n",
       kBoldOn + "Dados nao localizados" + kBoldOff + "\n"},
      {"nesting counts, a stray close is text", "<b>a<b>b</b>c</b></b>\r\n",
       kBoldOn + "abc" + kBoldOff + "</b>\n"},
      {"bold across lines", "*a\r\nb*\r\n", kBoldOn + "a\nb" + kBoldOff + "\n"},
      {"unclosed bold ends before the cut", "<b>nota\r\nFIM\r\n", kBoldOn + "nota\nFIM\n" + kBoldOff},
      {"empty bold sends nothing", "<b></b>x\r\n", "x\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(body(c.receipt).toHex(' '), c.expected.toHex(' '));
  }
}

TEST(EscPosEncoderTest, CharactersInCodePage860OrTheirPlainForm) {
  const Case cases[] = {
      {"Portuguese letters", QStringLiteral("àçãéÇÃÉõêúÂ"),
       bytes({0x85, 0x87, 0x84, 0x82, 0x80, 0x8E, 0x90, 0x94, 0x88, 0xA3, 0x8F, '\n'})},
      {"other signs of the page", QStringLiteral("º ª ½ °"),
       bytes({0xA7, ' ', 0xA6, ' ', 0xAB, ' ', 0xF8, '\n'})},
      {"letter and accent typed apart", QStringLiteral("e\u0301 q\u0303"), bytes({0x82, ' ', 'q', '\n'})},
      {"accents the page lacks", QStringLiteral("Zoë Ŕ ǹ"), "Zoe R n\n"},
      {"compatibility forms", QStringLiteral("ﬁ ２"), "fi 2\n"},
      {"typed quotes and dashes", QStringLiteral("“x” ‘y’ – z — ‑"), "\"x\" 'y' - z - -\n"},
      {"emoji, one ? each", QStringLiteral("Pizza 🍕! 👍🏽"), "Pizza ?! ??\n"},
      {"joiners and selectors print nothing", QStringLiteral("❤\uFE0F a\u200Db\uFEFF"), "? ab\n"},
      {"no plain form", QStringLiteral("€ 中 \u2028"), "? ? ?\n"},
      {"a lone surrogate", QString(QChar(0xD83C)) + u'x', "?x\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(body(c.receipt).toHex(' '), c.expected.toHex(' '));
  }
}

// Order texts reach the printer as text: every control character is dropped, so ESC, GS, DLE or
// NUL in a note can start no command.
TEST(EscPosEncoderTest, ControlCharactersNeverReachThePrinter) {
  QString controls;
  for (char16_t c = 0; c < 0xA0; ++c)
    if ((c < 0x20 || c >= 0x7F) && c != u'\r' && c != u'\n') controls += QChar(c);
  EXPECT_EQ(body(controls), QByteArray("\n"));  // a line with nothing printable on it

  QString note = QStringLiteral("A") + QChar(0x1B) + QStringLiteral("@B") + QChar(0x1D) +
                 QStringLiteral("V") + QChar(0) + QStringLiteral("C") + QChar(0x10) + QChar(0x04) +
                 QChar(0x01) + QStringLiteral("D\tE") + QChar(0x7F) + QChar(0x85) + QStringLiteral("F");
  EXPECT_EQ(body(note + QStringLiteral("\r\n")), QByteArray("A@BVCDEF\n"));
}

TEST(EscPosEncoderTest, LeftMarginInDots) {
  const struct {
    int mm;
    QByteArray gsL;
  } cases[] = {
      {0, bytes({0, 0})},
      {5, bytes({40, 0})},
      {40, bytes({0x40, 0x01})},
      {-3, bytes({0, 0})},            // stored as typed, printed at the edge
      {100000, bytes({0xFF, 0xFF})},  // the most GS L takes
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mm);
    EXPECT_EQ(encodeEscPos(QStringLiteral("x\r\n"), c.mm).mid(kStart.size(), 2).toHex(), c.gsL.toHex());
  }
}

}  // namespace
