/*
 * Keeps an order file's row as a hash from lower-cased column names to raw cell bytes. The hash is
 * seeded with every orders-statement column as NULL, so set and the reads refuse any other name.
 * Reads convert through the shared cell functions, and a NULL cell reads as an empty text, 0, 0.0
 * or zeroDateTime().
 */
#include "orders/recorded_order_row.h"

#include "common/error.h"
#include "db/sql_cell.h"
#include "orders/order_statements.h"

namespace impresso {

RecordedOrderRow::RecordedOrderRow() {
  for (const QString& column : sql::ordersStatementColumns()) m_cells.insert(column.toLower(), std::nullopt);
}

bool RecordedOrderRow::hasColumn(const QString& column) const { return m_cells.contains(column.toLower()); }

void RecordedOrderRow::set(const QString& column, std::optional<QByteArray> value) {
  const auto it = m_cells.find(column.toLower());
  // An unknown name throws instead of adding a column, so the set of columns never changes after
  // construction.
  if (it == m_cells.end()) throw Error(QStringLiteral("Campo '%1' não encontrado").arg(column));
  *it = std::move(value);
}

// Returns a reference into m_cells, valid only until the row is changed.
const std::optional<QByteArray>& RecordedOrderRow::cell(const QString& column) const {
  const auto it = m_cells.constFind(column.toLower());
  if (it == m_cells.constEnd()) throw Error(QStringLiteral("Campo '%1' não encontrado").arg(column));
  return *it;
}

QString RecordedOrderRow::text(const QString& column) const {
  const auto& value = cell(column);
  // A NULL cell gives a null QString, which compares equal to "".
  return value ? QString::fromUtf8(*value) : QString();
}

qint64 RecordedOrderRow::integer(const QString& column) const {
  const auto& value = cell(column);
  return value ? cellInteger(*value, column) : 0;
}

double RecordedOrderRow::number(const QString& column) const {
  const auto& value = cell(column);
  return value ? cellNumber(*value, column) : 0.0;
}

QDateTime RecordedOrderRow::dateTime(const QString& column) const {
  const auto& value = cell(column);
  return value ? cellDateTime(*value, column) : zeroDateTime();
}

}  // namespace impresso
