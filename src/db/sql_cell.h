#pragma once
// A non-NULL result cell as the server sends it (text), read as a result row reads it: the same
// rules serve the remote database's rows and rows recorded elsewhere (an order file).
#include <QByteArray>
#include <QDateTime>
#include <QString>

namespace impresso {

// A whole number; a decimal or floating value is rounded. Throws Error naming the column when the
// text is no number or out of range.
qint64 cellInteger(const QByteArray& value, const QString& column);
// Throws Error naming the column when the text is no number.
double cellNumber(const QByteArray& value, const QString& column);
// "yyyy-MM-dd", "yyyy-MM-dd hh:mm:ss[.ffffff]" (or with "T") or "hh:mm:ss[.ffffff]" (on the zero
// date); the zero date "0000-00-00" reads as the zero date-time. Throws Error naming the column
// for anything else.
QDateTime cellDateTime(const QByteArray& value, const QString& column);

}  // namespace impresso
