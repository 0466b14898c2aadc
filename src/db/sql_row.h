#pragma once
// A result row read by column name, whatever holds it: a query on the remote connection, or a
// row recorded elsewhere (an order file). Kept small so that its readers can be tested without a
// server.
#include <QDateTime>
#include <QString>

namespace impresso {

// The current row of a result, read by result-column name. A NULL reads as "" (text), 0
// (integer, number) or the zero date-time 1899-12-30 00:00. An unknown column throws Error.
class SqlRow {
 public:
  virtual ~SqlRow() = default;
  virtual QString text(const QString& column) const = 0;
  virtual qint64 integer(const QString& column) const = 0;
  virtual double number(const QString& column) const = 0;
  virtual QDateTime dateTime(const QString& column) const = 0;
};

// The zero date-time a NULL date-time column reads as.
inline QDateTime zeroDateTime() { return QDateTime(QDate(1899, 12, 30), QTime(0, 0)); }

}  // namespace impresso
