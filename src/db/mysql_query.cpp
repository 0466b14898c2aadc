/*
 * Implements MysqlQuery. open() fetches the whole result from the connection, a cursor (m_row,
 * m_eof) moves over the kept rows, and typed getters read cells by column name. Each query
 * registers itself with its connection when built. It unregisters when destroyed, unless detach()
 * has already cleared the connection pointer.
 */
#include "db/mysql_query.h"

#include <mysql.h>

#include "db/sql_cell.h"

namespace impresso {

namespace {

// cell() returns this by reference for an empty result, so it has to live for the whole program.
const std::optional<QByteArray> kNull;

}  // namespace

MysqlQuery::MysqlQuery(MysqlConnection& connection, QString sql)
    : m_connection(&connection), m_sql(std::move(sql)) {
  m_connection->registerQuery(this);
}

MysqlQuery::MysqlQuery(MysqlConnection& connection, QString sql, std::vector<MysqlParam> params)
    : m_connection(&connection), m_sql(std::move(sql)), m_prepared(true), m_params(std::move(params)) {
  m_connection->registerQuery(this);
}

MysqlQuery::~MysqlQuery() {
  // A detached query has no connection left to unregister from.
  if (m_connection) m_connection->unregisterQuery(this);
}

void MysqlQuery::detach() {
  m_connection = nullptr;
  close();
}

void MysqlQuery::open() {
  // The old result is dropped first, so a select that throws leaves the query closed and empty
  // rather than showing stale rows.
  close();
  if (!m_connection) throw Error(QStringLiteral("A conexão desta consulta já foi liberada"));
  if (!m_prepared)
    m_result = m_connection->select(m_sql);
  else
    m_result = m_keep ? m_connection->selectKept(m_sql, m_params) : m_connection->select(m_sql, m_params);
  m_open = true;
  first();
}

void MysqlQuery::close() {
  m_open = false;
  m_result = {};
  m_row = 0;
  m_eof = true;
}

void MysqlQuery::first() {
  m_row = 0;
  m_eof = m_result.rows.empty();
}

void MysqlQuery::next() {
  // At the last row only eof is set, so m_row stays in range and the getters keep reading that
  // row. With 3 rows, m_row goes 0, 1, 2 and the next call sets eof.
  if (m_row + 1 < m_result.rows.size())
    ++m_row;
  else
    m_eof = true;
}

bool MysqlQuery::locate(const QString& column, const QString& value) {
  const int index = columnIndex(column);
  for (std::size_t i = 0; i < m_result.rows.size(); ++i) {
    const auto& cell = m_result.rows[i][static_cast<std::size_t>(index)];
    // A NULL cell never matches, not even an empty value.
    if (cell && QString::fromUtf8(*cell).compare(value, Qt::CaseInsensitive) == 0) {
      m_row = i;
      m_eof = false;
      return true;
    }
  }
  return false;
}

QStringList MysqlQuery::fieldNames() const {
  QStringList names;
  for (const MysqlColumn& column : m_result.columns) names << column.name;
  return names;
}

int MysqlQuery::columnIndex(const QString& column) const {
  // An unknown name or a closed query throws here, so every getter throws instead of returning a
  // NULL value.
  if (!m_open) throw Error(QStringLiteral("Consulta fechada ao ler o campo '%1'").arg(column));
  for (std::size_t i = 0; i < m_result.columns.size(); ++i)
    if (m_result.columns[i].name.compare(column, Qt::CaseInsensitive) == 0) return static_cast<int>(i);
  throw Error(QStringLiteral("Campo '%1' não encontrado").arg(column));
}

const std::optional<QByteArray>& MysqlQuery::cell(const QString& column, int* type) const {
  const auto index = static_cast<std::size_t>(columnIndex(column));
  if (type) *type = m_result.columns[index].type;
  // The column name is still checked before an empty result reads as NULL.
  if (m_result.rows.empty()) return kNull;
  return m_result.rows[m_row][index];
}

bool MysqlQuery::isNull(const QString& column) const { return !cell(column).has_value(); }

QByteArray MysqlQuery::bytes(const QString& column) const {
  const auto& value = cell(column);
  return value ? *value : QByteArray();
}

QString MysqlQuery::text(const QString& column) const {
  const auto& value = cell(column);
  return value ? QString::fromUtf8(*value) : QString();
}

namespace {

quint64 bitValue(const QByteArray& bytes) {
  quint64 value = 0;
  // The bytes of a BIT value are read big-endian: 0x01 0x02 gives 258.
  for (char c : bytes) value = (value << 8) | static_cast<unsigned char>(c);
  return value;
}

}  // namespace

qint64 MysqlQuery::integer(const QString& column) const {
  int type = 0;
  const auto& value = cell(column, &type);
  // NULL reads as 0, and a BIT column never goes through text parsing.
  if (!value) return 0;
  if (type == MYSQL_TYPE_BIT) return static_cast<qint64>(bitValue(*value));
  return cellInteger(*value, column);
}

double MysqlQuery::number(const QString& column) const {
  int type = 0;
  const auto& value = cell(column, &type);
  if (!value) return 0;
  if (type == MYSQL_TYPE_BIT) return static_cast<double>(bitValue(*value));
  return cellNumber(*value, column);
}

QDateTime MysqlQuery::dateTime(const QString& column) const {
  const auto& value = cell(column);
  // NULL reads as the zero date-time.
  if (!value) return zeroDateTime();
  return cellDateTime(*value, column);
}

}  // namespace impresso
