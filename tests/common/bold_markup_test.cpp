// Asterisk markup and literal text: the pure text rules of every receipt output.
#include "common/bold_markup.h"

#include <gtest/gtest.h>

using impresso::asteriskToBold;
using impresso::literalText;
using impresso::parseBoldMarkup;
using impresso::withoutBoldTags;

namespace {

struct Conversion {
  const char* in;
  const char* out;
};

class AsteriskToBoldTest : public ::testing::TestWithParam<Conversion> {};

TEST_P(AsteriskToBoldTest, ConvertsPairsFromTheFirst) {
  EXPECT_EQ(asteriskToBold(QString::fromUtf8(GetParam().in)), QString::fromUtf8(GetParam().out));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AsteriskToBoldTest,
    ::testing::Values(Conversion{"Pedido *123*", "Pedido <b>123</b>"},
                      Conversion{"*a* e *b*", "<b>a</b> e <b>b</b>"}, Conversion{"**", "<b></b>"},
                      Conversion{"<b>**Dados nao localizados**</b>",
                                 "<b><b></b>Dados nao localizados<b></b></b>"},
                      // Each pass replaces the first pair only, so equal texts later stay for later passes.
                      Conversion{"*A* x *a*", "<b>A</b> x <b>a</b>"},
                      Conversion{"*x* *x* x", "<b>x</b> <b>x</b> x"}, Conversion{"sem marcas", "sem marcas"},
                      Conversion{"", ""},
                      // An unpaired asterisk ends the conversion and stays.
                      Conversion{"*", "*"}, Conversion{"a*b*c*d", "a<b>b</b>c*d"},
                      Conversion{"***", "<b></b>*"}, Conversion{"Total *R$ 10,00", "Total *R$ 10,00"},
                      // Pairs may span lines; accents and quotes pass unchanged.
                      Conversion{"*Pão\r\nd'água*\r\n", "<b>Pão\r\nd'água</b>\r\n"}));

// A hostile note full of asterisks: every pair converted, the odd one left (this took seconds when
// each pair started a new search from the beginning).
TEST(AsteriskToBold, ManyPairsAreAllConvertedAndTheOddOneStays) {
  const int pairs = 40000;
  const QString out = asteriskToBold(QStringLiteral("*x*").repeated(pairs) + QStringLiteral("*"));
  EXPECT_EQ(out, QStringLiteral("<b>x</b>").repeated(pairs) + QStringLiteral("*"));
}

// Literal text inside marked-up text: it pairs with no asterisk, opens no tag and comes out as it
// was typed, whether the output reads tags or not.
TEST(LiteralText, PrintsAsTypedAndNeverBold) {
  struct Case {
    const char* name;
    QString marked;  // before the asterisk conversion
    QString plain;
    QVector<QPair<qsizetype, qsizetype>> bold;
  };
  const Case cases[] = {
      {"an asterisk pairs with none of the program's",
       "*a* " + literalText(u"1/2*") + " *b*",
       "a 1/2* b",
       {{0, 1}, {7, 1}}},
      {"asterisks of its own stay apart", literalText(u"*PAGO*") + " *x*", "*PAGO* x", {{7, 1}}},
      {"tags are text",
       "<b>Obs:</b> " + literalText(u"<b>Pix (PAGO)</b>"),
       "Obs: <b>Pix (PAGO)</b>",
       {{0, 4}}},
      {"a close tag cannot end the program's bold",
       "<b>" + literalText(u"</b>x") + "</b>",
       "</b>x",
       {{0, 5}}},
      {"the stand-ins themselves are not taken",
       literalText(QString(QChar(0xFDD0)) + QChar(0xFDD1)),
       QString(2, QChar(0xFFFD)),
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto marked = parseBoldMarkup(asteriskToBold(c.marked));
    EXPECT_EQ(marked.plain, c.plain);
    EXPECT_EQ(marked.bold, c.bold);
  }
  const auto untagged = withoutBoldTags(asteriskToBold("<b>x</b> " + literalText(u"<b>*y*</b>")));
  EXPECT_EQ(untagged.plain, "<b>x</b> <b>*y*</b>");
  EXPECT_TRUE(untagged.bold.isEmpty());
}

}  // namespace
