#pragma once
// A small RAII layer over SQLCipher's sqlite3 API: a connection opened with a key, batches,
// prepared statements with named parameters, and queries whose rows are read into memory and
// looked up by column name. Failures throw SqliteError naming the file.
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <memory>
#include <vector>

#include "common/error.h"

struct sqlite3;
struct sqlite3_stmt;

namespace impresso {

// A failed SQLite call. message() names the file and gives SQLite's text; cause() is SQLite's
// text alone and code() its primary result code (SQLITE_NOTADB for a file that does not decrypt).
class SqliteError : public Error {
 public:
  SqliteError(const QString& message, const QString& cause, int code)
      : Error(message), cause_(cause), code_(code) {}
  const QString& cause() const noexcept { return cause_; }
  int code() const noexcept { return code_; }

 private:
  QString cause_;
  int code_;
};

class SqliteQuery;
class SqliteStatement;

class SqliteDb {
 public:
  enum class Mode { OpenOrCreate, OpenExisting };

  // Opens the file. A non-empty key is given to SQLCipher before anything reads the file; a wrong
  // key only shows at the first read (SQLITE_NOTADB). An empty key opens a plain SQLite file.
  SqliteDb(const QString& path, const QByteArray& key, Mode mode = Mode::OpenOrCreate);
  ~SqliteDb();
  SqliteDb(const SqliteDb&) = delete;
  SqliteDb& operator=(const SqliteDb&) = delete;

  const QString& path() const { return path_; }
  sqlite3* handle() const { return db_; }

  // Runs a batch of statements without parameters; rows they return are dropped.
  void exec(const QString& sql);
  SqliteStatement prepare(const QString& sql);
  // Runs one statement and reads all of its rows.
  std::unique_ptr<SqliteQuery> query(const QString& sql);

  // Throws SqliteError for the connection's last error, prefixed by what was being done.
  [[noreturn]] void fail(int rc, const QString& doing) const;

 private:
  QString path_;
  sqlite3* db_ = nullptr;
};

// One prepared statement. Parameters are bound by name (":name"; the colon may be left out).
class SqliteStatement {
 public:
  SqliteStatement(SqliteDb& db, const QString& sql);
  ~SqliteStatement();
  SqliteStatement(SqliteStatement&& other) noexcept;
  SqliteStatement& operator=(SqliteStatement&&) = delete;
  SqliteStatement(const SqliteStatement&) = delete;
  SqliteStatement& operator=(const SqliteStatement&) = delete;

  SqliteStatement& bind(const QString& name, const QString& value);
  SqliteStatement& bind(const QString& name, qint64 value);
  SqliteStatement& bindNull(const QString& name);

  // Runs the statement to its end and returns the number of rows it changed.
  int execute();
  // Runs the statement and reads all of its rows.
  std::unique_ptr<SqliteQuery> query();

 private:
  int index(const QString& name) const;
  void reset();

  SqliteDb* db_;
  QString sql_;
  sqlite3_stmt* stmt_ = nullptr;
};

// The rows of one statement, held in memory, with a current row. Columns are found by name,
// ignoring letter case. A NULL reads as "" or 0; past the last row (or with no rows at all) every
// column reads as NULL. An unknown column throws Error.
class SqliteQuery {
 public:
  struct Cell {
    int type = 5;  // SQLITE_NULL
    QString text;
    qint64 integer = 0;
  };

  SqliteQuery(QStringList columns, std::vector<std::vector<Cell>> rows);

  bool eof() const { return row_ >= rows_.size(); }
  void first() { row_ = 0; }
  void next() {
    if (!eof()) ++row_;
  }
  qsizetype rowCount() const { return qsizetype(rows_.size()); }
  const QStringList& columns() const { return columns_; }
  int columnIndex(const QString& name) const;  // -1 when there is no such column

  bool isNull(const QString& column) const;
  QString text(const QString& column) const;
  // An integer column, or a text column holding a whole number; other text throws Error.
  qint64 integer(const QString& column) const;
  QString textAt(int column) const;
  qint64 integerAt(int column) const;

 private:
  const Cell& cell(int column) const;
  int requireColumn(const QString& name) const;

  QStringList columns_;
  std::vector<std::vector<Cell>> rows_;
  size_t row_ = 0;
};

}  // namespace impresso
