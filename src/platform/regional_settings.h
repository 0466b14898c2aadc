#pragma once
// The regional settings the receipts and log lines are formatted with: those of the system
// locale, or Brazilian Portuguese when the system locale is C/POSIX (the receipts are Brazilian).
// Tests install their own values with ScopedRegionalSettings.
#include <QDateTime>
#include <QLocale>
#include <QString>
#include <optional>

namespace impresso {

struct RegionalSettings {
  QString dateSeparator;
  QString timeSeparator;
  QString decimalSeparator;
  QString thousandsSeparator;

  // The separators of a locale; the C locale stands for Brazilian Portuguese.
  static RegionalSettings fromLocale(const QLocale& locale);
  // Brazilian Portuguese: "/", ":", ",", ".".
  static RegionalSettings brazilian();

  QString formatDateTime(const QString& pattern, const QDateTime& value) const;
  QString formatMoney(double value) const;
  QString formatGeneral(double value) const;
  std::optional<double> toNumber(const QString& text) const;

  bool operator==(const RegionalSettings&) const = default;
};

// The settings in force: the injected ones if a ScopedRegionalSettings is alive, otherwise the
// system locale's (read once). Safe to call from any thread.
RegionalSettings regionalSettings();

// Puts other settings in force for its lifetime (tests), restoring the previous ones afterwards.
class ScopedRegionalSettings {
 public:
  explicit ScopedRegionalSettings(const RegionalSettings& settings);
  ~ScopedRegionalSettings();
  ScopedRegionalSettings(const ScopedRegionalSettings&) = delete;
  ScopedRegionalSettings& operator=(const ScopedRegionalSettings&) = delete;

 private:
  std::optional<RegionalSettings> m_previous;
};

}  // namespace impresso
