/*
 * Derives date, time, decimal and thousands separators from a locale and formats or parses text
 * with them. regionalSettings() hands out injected settings when a ScopedRegionalSettings holds
 * some, or else the system locale's, computed on first use. gMutex guards gInjected in every
 * reader and scope. Nested scopes restore correctly only when they end in the reverse order they
 * began.
 */
#include "platform/regional_settings.h"

#include <QMutex>
#include <QMutexLocker>

#include "common/date_format.h"
#include "common/money.h"

namespace impresso {

namespace {

QMutex gMutex;
std::optional<RegionalSettings> gInjected;

// The separator in a Qt date or time format: the first run of literal characters that follows
// the first field whose letter is one of `fieldLetters`. Quoted text ends the run.
QString separatorAfter(const QString& format, QLatin1StringView fieldLetters, const QString& fallback) {
  // Example: "dd/MM/yyyy" with "dMy" stops at 0, skips "dd", then gathers "/" up to the letter M
  // and returns "/". "d. MMMM" gives ". ", trimmed to ".".
  qsizetype i = 0;
  const qsizetype n = format.size();
  bool inQuote = false;
  for (; i < n; ++i) {
    const QChar c = format.at(i);
    if (c == QLatin1Char('\'')) inQuote = !inQuote;
    if (!inQuote && fieldLetters.contains(c)) break;
  }
  while (i < n && fieldLetters.contains(format.at(i))) ++i;
  QString sep;
  while (i < n && !format.at(i).isLetter() && format.at(i) != QLatin1Char('\'')) sep += format.at(i++);
  sep = sep.trimmed();
  return sep.isEmpty() ? fallback : sep;
}

}  // namespace

RegionalSettings RegionalSettings::brazilian() {
  return {QStringLiteral("/"), QStringLiteral(":"), QStringLiteral(","), QStringLiteral(".")};
}

RegionalSettings RegionalSettings::fromLocale(const QLocale& locale) {
  // The C locale yields the Brazilian separators, not the C locale's own ones.
  if (locale.language() == QLocale::C) return brazilian();
  RegionalSettings s;
  s.dateSeparator = separatorAfter(locale.dateFormat(QLocale::ShortFormat), QLatin1StringView("dMy"),
                                   QStringLiteral("/"));
  s.timeSeparator = separatorAfter(locale.timeFormat(QLocale::ShortFormat), QLatin1StringView("hH"),
                                   QStringLiteral(":"));
  s.decimalSeparator = locale.decimalPoint();
  s.thousandsSeparator = locale.groupSeparator();
  // An empty decimal point would make numbers unreadable, so the Brazilian comma stands in.
  if (s.decimalSeparator.isEmpty()) s.decimalSeparator = QStringLiteral(",");
  return s;
}

QString RegionalSettings::formatDateTime(const QString& pattern, const QDateTime& value) const {
  return impresso::formatDateTime(pattern, value, dateSeparator, timeSeparator);
}

QString RegionalSettings::formatMoney(double value) const {
  return impresso::formatMoney(value, decimalSeparator, thousandsSeparator);
}

QString RegionalSettings::formatGeneral(double value) const {
  return impresso::formatGeneral(value, decimalSeparator);
}

std::optional<double> RegionalSettings::toNumber(const QString& text) const {
  return textToNumber(text, decimalSeparator);
}

RegionalSettings regionalSettings() {
  {
    QMutexLocker lock(&gMutex);
    // The copy is made while the lock is held, so a scope ending on another thread cannot change
    // it mid-read.
    if (gInjected) return *gInjected;
  }
  // The system locale does not change while the service runs.
  static const RegionalSettings system = RegionalSettings::fromLocale(QLocale::system());
  return system;
}

ScopedRegionalSettings::ScopedRegionalSettings(const RegionalSettings& settings) {
  QMutexLocker lock(&gMutex);
  // Keeps any outer scope's settings so the destructor can put them back.
  m_previous = gInjected;
  gInjected = settings;
}

ScopedRegionalSettings::~ScopedRegionalSettings() {
  QMutexLocker lock(&gMutex);
  gInjected = m_previous;
}

}  // namespace impresso
