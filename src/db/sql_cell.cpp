/*
 * Turns the text of a non-NULL result cell into an integer, a floating number or a date-time. Each
 * reader trims surrounding whitespace first. When the text does not fit, it throws Error with the
 * first 60 bytes of the value and the column's name. The date-time reader tries two anchored
 * patterns in turn: a date with an optional time, then a bare time. A shared lambda turns a
 * pattern's time groups into a QTime.
 */
#include "db/sql_cell.h"

#include <QRegularExpression>
#include <cmath>

#include "common/error.h"
#include "db/sql_row.h"

namespace impresso {

qint64 cellInteger(const QByteArray& value, const QString& column) {
  const QByteArray digits = value.trimmed();
  bool ok = false;
  // Text such as "12.5" or "1e3" fails here and falls through to the floating path below.
  const qint64 whole = digits.toLongLong(&ok);
  if (ok) return whole;
  // A decimal or floating value read as integer is rounded.
  const double real = digits.toDouble(&ok);
  // The 9.2e18 bound keeps the value inside qint64's range before qRound64. For example, "2.5"
  // gives 3, while "1e19", "inf" or "nan" throws.
  if (ok && std::isfinite(real) && std::fabs(real) < 9.2e18) return qRound64(real);
  throw Error(QStringLiteral("'%1' não é um valor inteiro válido (campo %2)")
                  .arg(QString::fromUtf8(value.left(60)), column));
}

double cellNumber(const QByteArray& value, const QString& column) {
  bool ok = false;
  const double real = value.trimmed().toDouble(&ok);
  if (ok) return real;
  throw Error(QStringLiteral("'%1' não é um valor numérico válido (campo %2)")
                  .arg(QString::fromUtf8(value.left(60)), column));
}

QDateTime cellDateTime(const QByteArray& value, const QString& column) {
  static const QRegularExpression dateTimePattern(
      QStringLiteral(R"(^(\d{4})-(\d{2})-(\d{2})(?:[ T](\d{2}):(\d{2}):(\d{2})(?:\.(\d{1,6}))?)?$)"));
  static const QRegularExpression timePattern(QStringLiteral(R"(^(\d{2}):(\d{2}):(\d{2})(?:\.(\d{1,6}))?$)"));
  const QString textValue = QString::fromUtf8(value.trimmed());
  const auto fail = [&]() -> QDateTime {
    throw Error(QStringLiteral("'%1' não é uma data/hora válida (campo %2)").arg(textValue.left(60), column));
  };
  const auto timeOf = [&](const QRegularExpressionMatch& m, int first) {
    const int hour = m.captured(first).toInt(), minute = m.captured(first + 1).toInt(),
              second = m.captured(first + 2).toInt();
    // Only milliseconds are kept: ".5" pads to "500" and ".123456" is cut to "123". With no
    // fraction the empty capture pads to "000", which gives 0.
    const int msec = m.captured(first + 3).leftJustified(3, QLatin1Char('0')).left(3).toInt();
    return QTime(hour, minute, second, msec);
  };

  if (const auto m = dateTimePattern.match(textValue); m.hasMatch()) {
    const int year = m.captured(1).toInt(), month = m.captured(2).toInt(), day = m.captured(3).toInt();
    // MySQL's zero date stands for "no date", like NULL.
    if (year == 0 && month == 0 && day == 0) return zeroDateTime();
    const QDate date(year, month, day);
    // A date with no time part reads as midnight.
    const QTime time = m.captured(4).isEmpty() ? QTime(0, 0) : timeOf(m, 4);
    // QDate and QTime refuse values that the patterns let through, such as month 13, day 31 in a
    // short month, or hour 25.
    if (!date.isValid() || !time.isValid()) return fail();
    return QDateTime(date, time);
  }
  if (const auto m = timePattern.match(textValue); m.hasMatch()) {
    const QTime time = timeOf(m, 1);
    if (!time.isValid()) return fail();
    // A bare time is placed on the date of zeroDateTime().
    return QDateTime(zeroDateTime().date(), time);
  }
  return fail();
}

}  // namespace impresso
