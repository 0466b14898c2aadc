#pragma once
// What the receipt composer and the dispatch cycle need from the remote database, kept small so
// that the composer can be tested without a server.
#include <QDateTime>
#include <QString>

namespace impresso {

// The current row of the orders statement, read by result-column name. A NULL reads as "" (text),
// 0 (integer, number) or the zero date-time 1899-12-30 00:00. An unknown column throws Error.
class OrderRow {
 public:
  virtual ~OrderRow() = default;
  virtual QString text(const QString& column) const = 0;
  virtual qint64 integer(const QString& column) const = 0;
  virtual double number(const QString& column) const = 0;
  virtual QDateTime dateTime(const QString& column) const = 0;
};

// The category-name lookups of the remote database.
class CategoryNames {
 public:
  virtual ~CategoryNames() = default;
  virtual QString categoryName(const QString& id) = 0;
  virtual QString additionalCategoryName(const QString& id) = 0;
};

// The zero date-time a NULL date-time column reads as.
inline QDateTime zeroDateTime() { return QDateTime(QDate(1899, 12, 30), QTime(0, 0)); }

}  // namespace impresso
