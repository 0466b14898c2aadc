#pragma once
// A query on the remote connection: a statement text (or a prepared statement with its
// parameters) whose whole result is kept on the client, read row by row and column by name.
//
// Reading follows the NULL rules of the order row: NULL is "" as text, 0 as integer or number
// and the zero date-time 1899-12-30 00:00 as date-time. Column names compare without regard to
// letter case. On an empty result every column reads as NULL; after next() past the last row
// the query is at eof() and still reads the last row.
#include <QString>
#include <QStringList>
#include <vector>

#include "data/mysql_connection.h"
#include "data/order_row.h"

namespace impresso {

class MysqlQuery final : public OrderRow {
 public:
  // A query on a statement text, sent as it stands.
  MysqlQuery(MysqlConnection& connection, QString sql);
  // A prepared statement; the parameters are bound to its "?" in order.
  MysqlQuery(MysqlConnection& connection, QString sql, std::vector<MysqlParam> params);
  ~MysqlQuery() override;
  MysqlQuery(const MysqlQuery&) = delete;
  MysqlQuery& operator=(const MysqlQuery&) = delete;

  const QString& sql() const { return sql_; }
  // The prepared statement stays on the connection to be executed again by the next open (of
  // this or another query with the same text): for a statement run very often.
  void keepStatement() { keep_ = true; }

  // Runs the statement (again) and stands on the first row.
  void open();
  // Drops the rows; the connection's close() does this to every query on it.
  void close();
  bool isOpen() const { return open_; }

  int recordCount() const { return static_cast<int>(result_.rows.size()); }
  bool eof() const { return eof_; }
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

  MysqlConnection* connection_;
  QString sql_;
  bool prepared_ = false;
  bool keep_ = false;
  std::vector<MysqlParam> params_;
  MysqlResultSet result_;
  bool open_ = false;
  bool eof_ = true;
  std::size_t row_ = 0;
};

}  // namespace impresso
