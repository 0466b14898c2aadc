#include "db/mysql_query.h"

#include <mysql.h>

#include <QRegularExpression>
#include <cmath>

namespace impresso {

namespace {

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
  if (m_connection) m_connection->unregisterQuery(this);
}

void MysqlQuery::detach() {
  m_connection = nullptr;
  close();
}

void MysqlQuery::open() {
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
  if (m_row + 1 < m_result.rows.size())
    ++m_row;
  else
    m_eof = true;
}

bool MysqlQuery::locate(const QString& column, const QString& value) {
  const int index = columnIndex(column);
  for (std::size_t i = 0; i < m_result.rows.size(); ++i) {
    const auto& cell = m_result.rows[i][static_cast<std::size_t>(index)];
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
  if (!m_open) throw Error(QStringLiteral("Consulta fechada ao ler o campo '%1'").arg(column));
  for (std::size_t i = 0; i < m_result.columns.size(); ++i)
    if (m_result.columns[i].name.compare(column, Qt::CaseInsensitive) == 0) return static_cast<int>(i);
  throw Error(QStringLiteral("Campo '%1' não encontrado").arg(column));
}

const std::optional<QByteArray>& MysqlQuery::cell(const QString& column, int* type) const {
  const auto index = static_cast<std::size_t>(columnIndex(column));
  if (type) *type = m_result.columns[index].type;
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
  for (char c : bytes) value = (value << 8) | static_cast<unsigned char>(c);
  return value;
}

}  // namespace

qint64 MysqlQuery::integer(const QString& column) const {
  int type = 0;
  const auto& value = cell(column, &type);
  if (!value) return 0;
  if (type == MYSQL_TYPE_BIT) return static_cast<qint64>(bitValue(*value));
  const QByteArray digits = value->trimmed();
  bool ok = false;
  const qint64 whole = digits.toLongLong(&ok);
  if (ok) return whole;
  // A decimal or floating value read as integer is rounded.
  const double real = digits.toDouble(&ok);
  if (ok && std::isfinite(real) && std::fabs(real) < 9.2e18) return qRound64(real);
  throw Error(QStringLiteral("'%1' não é um valor inteiro válido (campo %2)")
                  .arg(QString::fromUtf8(value->left(60)), column));
}

double MysqlQuery::number(const QString& column) const {
  int type = 0;
  const auto& value = cell(column, &type);
  if (!value) return 0;
  if (type == MYSQL_TYPE_BIT) return static_cast<double>(bitValue(*value));
  bool ok = false;
  const double real = value->trimmed().toDouble(&ok);
  if (ok) return real;
  throw Error(QStringLiteral("'%1' não é um valor numérico válido (campo %2)")
                  .arg(QString::fromUtf8(value->left(60)), column));
}

QDateTime MysqlQuery::dateTime(const QString& column) const {
  const auto& value = cell(column);
  if (!value) return zeroDateTime();
  static const QRegularExpression dateTimePattern(
      QStringLiteral(R"(^(\d{4})-(\d{2})-(\d{2})(?:[ T](\d{2}):(\d{2}):(\d{2})(?:\.(\d{1,6}))?)?$)"));
  static const QRegularExpression timePattern(QStringLiteral(R"(^(\d{2}):(\d{2}):(\d{2})(?:\.(\d{1,6}))?$)"));
  const QString textValue = QString::fromUtf8(value->trimmed());
  const auto fail = [&]() -> QDateTime {
    throw Error(QStringLiteral("'%1' não é uma data/hora válida (campo %2)").arg(textValue.left(60), column));
  };
  const auto timeOf = [&](const QRegularExpressionMatch& m, int first) {
    const int hour = m.captured(first).toInt(), minute = m.captured(first + 1).toInt(),
              second = m.captured(first + 2).toInt();
    const int msec = m.captured(first + 3).leftJustified(3, QLatin1Char('0')).left(3).toInt();
    return QTime(hour, minute, second, msec);
  };

  if (const auto m = dateTimePattern.match(textValue); m.hasMatch()) {
    const int year = m.captured(1).toInt(), month = m.captured(2).toInt(), day = m.captured(3).toInt();
    // MySQL's zero date stands for "no date", like NULL.
    if (year == 0 && month == 0 && day == 0) return zeroDateTime();
    const QDate date(year, month, day);
    const QTime time = m.captured(4).isEmpty() ? QTime(0, 0) : timeOf(m, 4);
    if (!date.isValid() || !time.isValid()) return fail();
    return QDateTime(date, time);
  }
  if (const auto m = timePattern.match(textValue); m.hasMatch()) {
    const QTime time = timeOf(m, 1);
    if (!time.isValid()) return fail();
    return QDateTime(zeroDateTime().date(), time);
  }
  return fail();
}

}  // namespace impresso
