/*
 * Scans the pattern left to right. At each position it tries quoted text, then each specifier in
 * turn, and otherwise emits a separator or the character itself. Only afterHour carries state
 * between specifiers, and it decides whether "mm" means minutes or month.
 */
#include "common/date_format.h"

namespace impresso {

namespace {

QString twoDigits(int v) { return QStringLiteral("%1").arg(v, 2, 10, QLatin1Char('0')); }

}  // namespace

QString formatDateTime(const QString& pattern, const QDateTime& value, const QString& dateSeparator,
                       const QString& timeSeparator) {
  QDate date(1899, 12, 30);
  QTime time(0, 0);
  if (value.isValid()) {
    const QDateTime local = value.timeSpec() == Qt::LocalTime ? value : value.toLocalTime();
    date = local.date();
    time = local.time();
  }

  QString out;
  out.reserve(pattern.size() + 8);
  bool afterHour = false;  // the last specifier seen was "hh"
  const qsizetype n = pattern.size();
  qsizetype i = 0;
  auto at = [&](QLatin1StringView token) { return QStringView(pattern).sliced(i).startsWith(token); };
  while (i < n) {
    const QChar c = pattern.at(i);
    if (c == QLatin1Char('"')) {
      const qsizetype close = pattern.indexOf(QLatin1Char('"'), i + 1);
      if (close < 0) {
        out += QStringView(pattern).sliced(i + 1);
        break;
      }
      out += QStringView(pattern).sliced(i + 1, close - i - 1);
      i = close + 1;
    } else if (at(QLatin1StringView("yyyy"))) {
      out += QStringLiteral("%1").arg(date.year(), 4, 10, QLatin1Char('0'));
      afterHour = false;
      i += 4;
    } else if (at(QLatin1StringView("yy"))) {
      // The double modulo keeps the result in 0-99 for negative years: year -5 gives (-5 + 100) %
      // 100 = 95.
      out += twoDigits(((date.year() % 100) + 100) % 100);
      afterHour = false;
      i += 2;
    } else if (at(QLatin1StringView("dd"))) {
      out += twoDigits(date.day());
      afterHour = false;
      i += 2;
    } else if (at(QLatin1StringView("mm"))) {
      // Only another specifier resets afterHour; literals and quoted text do not. So "hh:mm" gives
      // minutes, while "hh dd/mm" gives the month.
      out += twoDigits(afterHour ? time.minute() : date.month());
      afterHour = false;
      i += 2;
    } else if (at(QLatin1StringView("hh"))) {
      out += twoDigits(time.hour());
      afterHour = true;
      i += 2;
    } else if (at(QLatin1StringView("ss"))) {
      out += twoDigits(time.second());
      afterHour = false;
      i += 2;
    } else {
      if (c == QLatin1Char('/'))
        out += dateSeparator;
      else if (c == QLatin1Char(':'))
        out += timeSeparator;
      else
        out += c;
      ++i;
    }
  }
  return out;
}

}  // namespace impresso
