#pragma once
// A query on the remote connection: a statement text (or a prepared statement with its
// parameters) whose whole result is kept on the client, read row by row and column by name.
//
// Reading follows the NULL rules of a result row: NULL is "" as text, 0 as integer or number
// and the zero date-time 1899-12-30 00:00 as date-time. Column names compare without regard to
// letter case. On an empty result every column reads as NULL; after next() past the last row
// the query is at eof() and still reads the last row.
#include <QString>
#include <QStringList>
#include <vector>

#include "db/mysql_connection.h"
#include "db/sql_row.h"

namespace impresso {

class MysqlQuery final : public SqlRow {
 public:
  // A query on a statement text, sent as it stands.
  MysqlQuery(MysqlConnection& connection, QString sql);
  // A prepared statement; the parameters are bound to its "?" in order.
  MysqlQuery(MysqlConnection& connection, QString sql, std::vector<MysqlParam> params);
  ~MysqlQuery() override;
  MysqlQuery(const MysqlQuery&) = delete;
  MysqlQuery& operator=(const MysqlQuery&) = delete;

  const QString& sql() const { return m_sql; }
  // The prepared statement stays on the connection to be executed again by the next open (of
  // this or another query with the same text): for a statement run very often.
  void keepStatement() { m_keep = true; }

  // Runs the statement (again) and stands on the first row.
  void open();
  // Drops the rows; the connection's close() does this to every query on it.
  void close();
  bool isOpen() const { return m_open; }

  int recordCount() const { return static_cast<int>(m_result.rows.size()); }
  bool eof() const { return m_eof; }
  void first();
  void next();
  // Moves to the first row whose column equals the value without regard to letter case and
  // returns true; returns false and stays where it was when no row does.
  bool locate(const QString& column, const QString& value);

  QStringList fieldNames() const;
  bool isNull(const QString& column) const;
  // The value's bytes as the server sent them (empty for NULL).
  QByteArray bytes(const QString& column) const;

  QString text(const QString& column) const override;
  qint64 integer(const QString& column) const override;
  double number(const QString& column) const override;
  QDateTime dateTime(const QString& column) const override;

 private:
  friend class MysqlConnection;
  void detach();  // the connection is going away
  int columnIndex(const QString& column) const;
  const std::optional<QByteArray>& cell(const QString& column, int* type = nullptr) const;

  MysqlConnection* m_connection;
  QString m_sql;
  bool m_prepared = false;
  bool m_keep = false;
  std::vector<MysqlParam> m_params;
  MysqlResultSet m_result;
  bool m_open = false;
  bool m_eof = true;
  std::size_t m_row = 0;
};

}  // namespace impresso
