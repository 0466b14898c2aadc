/*
 * Pins the number text of the receipts: money with a decimal separator and a thousands separator,
 * rounded to the cent half away from zero as the value is written, and the general format with at
 * most fifteen significant digits and no trailing zeros. It also checks non-finite input and
 * textToNumber, which reads a number using the regional decimal separator and returns nothing for
 * any text it cannot take whole.
 */
#include "common/money.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using impresso::formatGeneral;
using impresso::formatMoney;
using impresso::textToNumber;

namespace {

struct MoneyCase {
  double value;
  const char* expected;
};

class MoneyFormat : public ::testing::TestWithParam<MoneyCase> {};

TEST_P(MoneyFormat, BrazilianSeparators) {
  // In formatMoney the second argument is the decimal separator and the third the thousands
  // separator; the failing value is printed for diagnosis.
  EXPECT_EQ(formatMoney(GetParam().value, ",", "."), QString::fromUtf8(GetParam().expected)) << GetParam().value;
}

// Rounding may carry across groups (999.999 gives 1.000,00), and a value that rounds to zero loses
// its minus sign (-0.004 gives 0,00).
INSTANTIATE_TEST_SUITE_P(
    Values, MoneyFormat,
    ::testing::Values(MoneyCase{0, "0,00"}, MoneyCase{-0.0, "0,00"}, MoneyCase{5, "5,00"}, MoneyCase{45, "45,00"},
                      MoneyCase{1234.5, "1.234,50"}, MoneyCase{999.999, "1.000,00"}, MoneyCase{999999.99, "999.999,99"},
                      MoneyCase{1234567.891, "1.234.567,89"}, MoneyCase{0.07, "0,07"}, MoneyCase{-5, "-5,00"},
                      MoneyCase{-1234.5, "-1.234,50"}, MoneyCase{100, "100,00"}, MoneyCase{1000, "1.000,00"},
                      MoneyCase{1e20, "100.000.000.000.000.000.000,00"},
                      // DECIMAL(12,2) extremes
                      MoneyCase{9999999999.99, "9.999.999.999,99"}, MoneyCase{-9999999999.99, "-9.999.999.999,99"},
                      // half a cent as written rounds away from zero, even where the double lies below
                      MoneyCase{2.675, "2,68"}, MoneyCase{1.005, "1,01"}, MoneyCase{0.125, "0,13"},
                      MoneyCase{-0.125, "-0,13"}, MoneyCase{2.665, "2,67"}, MoneyCase{0.0049, "0,00"},
                      MoneyCase{-0.004, "0,00"}, MoneyCase{0.005, "0,01"}, MoneyCase{1e-300, "0,00"},
                      // a subtraction's binary noise does not move the cent
                      MoneyCase{100.0 - 55.1, "44,90"}, MoneyCase{0.1 + 0.2, "0,30"}, MoneyCase{50.0 - 55.0, "-5,00"}));

TEST(Money, OtherSeparators) {
  EXPECT_EQ(formatMoney(1234567.5, ".", ","), "1,234,567.50");
  // The thousands separator may be a non-ASCII character, here a narrow no-break space, or empty
  // for no grouping.
  EXPECT_EQ(formatMoney(1234.5, ",", QString(QChar(0x202F))), QString("1") + QChar(0x202F) + "234,50");
  EXPECT_EQ(formatMoney(1234.5, ",", ""), "1234,50");
}

TEST(Money, NonFiniteValuesDoNotCrash) {
  EXPECT_EQ(formatMoney(std::numeric_limits<double>::quiet_NaN(), ",", "."), "NAN");
  EXPECT_EQ(formatMoney(std::numeric_limits<double>::infinity(), ",", "."), "INF");
  EXPECT_EQ(formatMoney(-std::numeric_limits<double>::infinity(), ",", "."), "-INF");
  // The largest double has 309 integer digits, which form 103 groups and so 102 separators, plus
  // the decimal comma and two cents digits.
  EXPECT_EQ(formatMoney(std::numeric_limits<double>::max(), ",", ".").size(), 309 + 102 + 3);
}

TEST(GeneralNumber, FifteenDigitsNoTrailingZerosRegionalPoint) {
  EXPECT_EQ(formatGeneral(2, ","), "2");
  EXPECT_EQ(formatGeneral(1.5, ","), "1,5");
  EXPECT_EQ(formatGeneral(0.5, ","), "0,5");
  EXPECT_EQ(formatGeneral(1.5, "."), "1.5");
  EXPECT_EQ(formatGeneral(-0.0, ","), "0");
  EXPECT_EQ(formatGeneral(1234567, ","), "1234567");
  EXPECT_EQ(formatGeneral(0.1 + 0.2, ","), "0,3");
  // One third shows the fifteen-digit cut, and 0.1 + 0.2 shows the binary noise dropped beyond it.
  EXPECT_EQ(formatGeneral(1.0 / 3.0, ","), "0,333333333333333");
}

TEST(TextToNumber, ReadsWithTheRegionalDecimalSeparator) {
  struct Case {
    const char* text;
    const char* separator;
    std::optional<double> expected;
  };
  // Blanks around the number are trimmed but a tab is not; grouping, a second separator, trailing
  // text, overflow, nan, inf and hex are all refused.
  const Case cases[] = {
      {"3,00", ",", 3.0},   {"0", ",", 0.0},         {" 10,5 ", ",", 10.5},  {"-2,5", ",", -2.5},
      {"+2", ",", 2.0},     {",5", ",", 0.5},        {"5,", ",", 5.0},       {"1e3", ",", 1000.0},
      {"1,5E-1", ",", 0.15}, {"3.00", ".", 3.0},     {"3,00", ".", {}},      {"3.00", ",", {}},
      {"", ",", {}},        {" ", ",", {}},          {"abc", ",", {}},       {"1,2,3", ",", {}},
      {"1.000,00", ",", {}}, {"12abc", ",", {}},     {"1e", ",", {}},        {"-", ",", {}},
      {",", ",", {}},       {"1e999", ",", {}},      {"nan", ",", {}},       {"inf", ",", {}},
      {"0x10", ",", {}},    {"\t1", ",", {}},        {"1 2", ",", {}},
  };
  for (const auto& c : cases) {
    const auto got = textToNumber(QString::fromUtf8(c.text), QString::fromUtf8(c.separator));
    // Asserted, so an unexpected empty result is never dereferenced in the comparison below.
    ASSERT_EQ(got.has_value(), c.expected.has_value()) << "'" << c.text << "' sep " << c.separator;
    if (got) {
      EXPECT_DOUBLE_EQ(*got, *c.expected) << c.text;
    }
  }
}

}  // namespace
