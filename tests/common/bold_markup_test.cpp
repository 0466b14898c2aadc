// Asterisk markup: the pure text rule of every receipt output.
#include "common/bold_markup.h"

#include <gtest/gtest.h>

using impresso::asteriskToBold;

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

}  // namespace
