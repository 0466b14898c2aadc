/*
 * Checks that RegionalSettings take their date, time, decimal and thousands separators from a
 * QLocale, use Brazilian ones for the C locale, and format and parse numbers and dates with
 * whatever separators they hold. regionalSettings() follows the system locale unless a
 * ScopedRegionalSettings overrides it. Overrides nest, each restores the previous value when it
 * ends, and an override is seen from other threads too.
 */
#include "platform/regional_settings.h"

#include <gtest/gtest.h>

#include <thread>

using impresso::RegionalSettings;
using impresso::ScopedRegionalSettings;

namespace {

TEST(RegionalSettings, CLocaleMeansBrazilianPortuguese) {
  EXPECT_EQ(RegionalSettings::fromLocale(QLocale::c()), RegionalSettings::brazilian());
  EXPECT_EQ(RegionalSettings::fromLocale(QLocale(QLocale::C)), RegionalSettings::brazilian());
  const RegionalSettings br = RegionalSettings::brazilian();
  EXPECT_EQ(br.dateSeparator, "/");
  EXPECT_EQ(br.timeSeparator, ":");
  EXPECT_EQ(br.decimalSeparator, ",");
  EXPECT_EQ(br.thousandsSeparator, ".");
}

TEST(RegionalSettings, SeparatorsComeFromTheLocale) {
  struct Case {
    const char* locale;
    RegionalSettings expected;
  };
  // Each expected value is given in the order date, time, decimal, thousands.
  const Case cases[] = {
      {"pt_BR", {"/", ":", ",", "."}},
      {"en_US", {"/", ":", ".", ","}},
      {"de_DE", {".", ":", ",", "."}},
      {"fi_FI", {".", ".", ",", QString(QChar(0xA0))}},
      {"sv_SE", {"-", ":", ",", QString(QChar(0xA0))}},
  };
  for (const auto& c : cases) {
    const RegionalSettings got = RegionalSettings::fromLocale(QLocale(QString::fromLatin1(c.locale)));
    EXPECT_EQ(got.dateSeparator, c.expected.dateSeparator) << c.locale;
    EXPECT_EQ(got.timeSeparator, c.expected.timeSeparator) << c.locale;
    EXPECT_EQ(got.decimalSeparator, c.expected.decimalSeparator) << c.locale;
    EXPECT_EQ(got.thousandsSeparator, c.expected.thousandsSeparator) << c.locale;
  }
}

TEST(RegionalSettings, SystemSettingsFollowTheSystemLocale) {
  EXPECT_EQ(impresso::regionalSettings(), RegionalSettings::fromLocale(QLocale::system()));
}

TEST(RegionalSettings, InjectedSettingsNestAndAreRestored) {
  const RegionalSettings system = impresso::regionalSettings();
  const RegionalSettings us{"-", ".", ".", ","};
  {
    ScopedRegionalSettings outer(RegionalSettings::brazilian());
    EXPECT_EQ(impresso::regionalSettings(), RegionalSettings::brazilian());
    {
      ScopedRegionalSettings inner(us);
      EXPECT_EQ(impresso::regionalSettings(), us);
      // visible from another thread, as the dispatch worker would read it
      RegionalSettings seen;
      // join() runs before the check, so seen is written before it is read.
      std::thread([&] { seen = impresso::regionalSettings(); }).join();
      EXPECT_EQ(seen, us);
    }
    EXPECT_EQ(impresso::regionalSettings(), RegionalSettings::brazilian());
  }
  EXPECT_EQ(impresso::regionalSettings(), system);
}

TEST(RegionalSettings, FormatsWithItsSeparators) {
  const RegionalSettings us{"-", ".", ".", ","};
  const QDateTime t(QDate(2025, 1, 5), QTime(19, 7));
  // The pattern's slashes and colon become the settings' separators, "-" and ".". mm is the month
  // after dd and the minutes after hh, giving 05-01 and 19.07.
  EXPECT_EQ(us.formatDateTime("dd/mm/yyyy hh:mm", t), "05-01-2025 19.07");
  EXPECT_EQ(us.formatMoney(1234.5), "1,234.50");
  EXPECT_EQ(us.formatGeneral(1.5), "1.5");
  EXPECT_EQ(us.toNumber("3.00"), 3.0);
  const RegionalSettings br = RegionalSettings::brazilian();
  // Text in double quotes is copied as written, separators included.
  EXPECT_EQ(br.formatDateTime("dd/mm/yyyy\" às \"hh:mm", t), "05/01/2025 às 19:07");
  EXPECT_EQ(br.formatMoney(1234.5), "1.234,50");
  EXPECT_EQ(br.toNumber("3,00"), 3.0);
  // A dot is not Brazil's decimal separator, so "3.00" parses to no value rather than to 3 or 300.
  EXPECT_FALSE(br.toNumber("3.00"));
}

}  // namespace
