#include "common/date_format.h"

#include <gtest/gtest.h>

using impresso::formatDateTime;

namespace {

const QDateTime kSample(QDate(2025, 1, 12), QTime(14, 30, 5));

struct PatternCase {
  const char* pattern;
  const char* expected;
};

class DateFormatPatterns : public ::testing::TestWithParam<PatternCase> {};

TEST_P(DateFormatPatterns, FormatsWithBrazilianSeparators) {
  const auto& c = GetParam();
  EXPECT_EQ(formatDateTime(QString::fromUtf8(c.pattern), kSample, "/", ":"), QString::fromUtf8(c.expected));
}

INSTANTIATE_TEST_SUITE_P(
    Patterns, DateFormatPatterns,
    ::testing::Values(
        // receipt date and log line date
        PatternCase{"dd/mm/yyyy\" às \"hh:mm", "12/01/2025 às 14:30"},
        // log time stamp: closed literal at the end
        PatternCase{"dd-mm-yy hh:mm:ss\" - \"", "12-01-25 14:30:05 - "},
        // service start line: the first mm follows hh (minutes), the quote is never closed
        PatternCase{"hh-mm-yy hh:mm:ss\" Serviço iniciado", "14-30-25 14:30:05 Serviço iniciado"},
        PatternCase{"hh-mm-yy hh:mm:ss\" Serviço Parado", "14-30-25 14:30:05 Serviço Parado"},
        // mm is minutes after hh even with literals between them, month again once used
        PatternCase{"hh\"h\" mm", "14h 30"},
        PatternCase{"hh:mm mm", "14:30 01"},
        PatternCase{"mm/dd", "01/12"},
        PatternCase{"hhssmm", "140501"},
        // quoted specifiers and separators are copied unchanged
        PatternCase{"\"dd/mm hh:mm\" dd", "dd/mm hh:mm 12"},
        PatternCase{"\"\"dd", "12"},
        PatternCase{"dd\"", "12"},
        // odd letters and repeats: greedy tokens, the rest copied
        PatternCase{"yyyyy", "2025y"}, PatternCase{"ddd", "12d"}, PatternCase{"d m y h s", "d m y h s"},
        PatternCase{"DD MM", "DD MM"}, PatternCase{"", ""}));

TEST(DateFormat, UsesTheGivenSeparatorsOutsideQuotesOnly) {
  EXPECT_EQ(formatDateTime("dd/mm/yyyy hh:mm:ss \"/:\"", kSample, ".", "h"), "12.01.2025 14h30h05 /:");
  EXPECT_EQ(formatDateTime("dd/mm", kSample, "--", ""), "12--01");
}

TEST(DateFormat, PadsSmallValuesAndUsesTwentyFourHours) {
  const QDateTime t(QDate(2025, 1, 5), QTime(19, 7, 3));
  EXPECT_EQ(formatDateTime("dd/mm/yyyy\" às \"hh:mm", t, "/", ":"), "05/01/2025 às 19:07");
  EXPECT_EQ(formatDateTime("hh:mm:ss", QDateTime(QDate(2025, 1, 5), QTime(0, 0, 9)), "/", ":"), "00:00:09");
  EXPECT_EQ(formatDateTime("yy yyyy", QDateTime(QDate(2005, 3, 1), QTime(1, 2)), "/", ":"), "05 2005");
  EXPECT_EQ(formatDateTime("yyyy", QDateTime(QDate(987, 3, 1), QTime(1, 2)), "/", ":"), "0987");
}

TEST(DateFormat, ZeroAndInvalidDateTimesFormatAsTheZeroDateTime) {
  const char* pattern = "dd/mm/yyyy\" às \"hh:mm";
  EXPECT_EQ(formatDateTime(pattern, QDateTime(QDate(1899, 12, 30), QTime(0, 0)), "/", ":"), "30/12/1899 às 00:00");
  EXPECT_EQ(formatDateTime(pattern, QDateTime(), "/", ":"), "30/12/1899 às 00:00");
}

TEST(DateFormat, ConvertsOtherTimeSpecsToLocalTime) {
  const QDateTime utc(QDate(2025, 6, 1), QTime(12, 0), Qt::UTC);
  const QDateTime local = utc.toLocalTime();
  EXPECT_EQ(formatDateTime("dd hh:mm", utc, "/", ":"),
            QStringLiteral("%1 %2").arg(local.date().day(), 2, 10, QLatin1Char('0')).arg(local.time().toString("HH:mm")));
}

}  // namespace
