#pragma once
// An order row recorded outside the database (an order file): each column of the orders
// statement holds the text the server would send, or NULL. Values read by the database's rules.
#include <QByteArray>
#include <QHash>
#include <QString>
#include <optional>

#include "orders/order_row.h"

namespace impresso {

class RecordedOrderRow final : public OrderRow {
 public:
  // Every column of the orders statement, all NULL.
  RecordedOrderRow();

  // Whether the orders statement has the column (letter case ignored, as the server's rows).
  bool hasColumn(const QString& column) const;
  // Sets a column of the statement; std::nullopt is NULL. Throws Error for any other column.
  void set(const QString& column, std::optional<QByteArray> value);

  QString text(const QString& column) const override;
  qint64 integer(const QString& column) const override;
  double number(const QString& column) const override;
  QDateTime dateTime(const QString& column) const override;

 private:
  const std::optional<QByteArray>& cell(const QString& column) const;

  QHash<QString, std::optional<QByteArray>> m_cells;  // by lower-case column name
};

}  // namespace impresso
