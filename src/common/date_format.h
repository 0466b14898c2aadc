#pragma once
// The date-time pattern language shared by the receipt, the log lines and the status lines.
#include <QDateTime>
#include <QString>

namespace impresso {

// Formats a local date-time with a pattern:
//   "dd" day, "mm" month (minutes when the last specifier before it was "hh", whatever lies between),
//   "yy"/"yyyy" year in two/four digits, "hh" hour 00-23, "ss" seconds,
//   "/" the date separator, ":" the time separator,
//   "..." copied unchanged (a quote that is never closed copies the rest of the pattern),
//   anything else copied as it stands.
// Specifiers are lower case. A value in another time spec is converted to local time first; an
// invalid value formats as the zero date-time 1899-12-30 00:00:00.
QString formatDateTime(const QString& pattern, const QDateTime& value, const QString& dateSeparator,
                       const QString& timeSeparator);

}  // namespace impresso
