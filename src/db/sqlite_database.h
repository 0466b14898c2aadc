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
      : Error(message), m_cause(cause), m_code(code) {}
  const QString& cause() const noexcept { return m_cause; }
  int code() const noexcept { return m_code; }

 private:
  QString m_cause;
  int m_code;
};

class SqliteQuery;
class SqliteStatement;

class SqliteDatabase {
 public:
  enum class Mode { OpenOrCreate, OpenExisting };

  // Opens the file. A non-empty key is given to SQLCipher before anything reads the file; a wrong
  // key only shows at the first read (SQLITE_NOTADB). An empty key opens a plain SQLite file.
  // The file is made private to its user (see keepPrivate); one it creates is 0600 from the start.
  // A symbolic link in the place of the file or of a companion (-wal, -shm, -journal) is refused
  // with SQLITE_CANTOPEN.
  SqliteDatabase(const QString& path, const QByteArray& key, Mode mode = Mode::OpenOrCreate);
  ~SqliteDatabase();
  SqliteDatabase(const SqliteDatabase&) = delete;
  SqliteDatabase& operator=(const SqliteDatabase&) = delete;

  // Takes every access by others from an existing database file and its -wal, -shm and -journal
  // companions: they hold the platform password and the print journal.
  static void keepPrivate(const QString& path);
  // Creates an empty file private to its user (0600) where there is none, never through a
  // symbolic link in its place. Throws SqliteError (SQLITE_CANTOPEN) naming the file, with the
  // system's reason (or the link) as its cause.
  static void createPrivateFile(const QString& path);

  const QString& path() const { return m_path; }
  sqlite3* handle() const { return m_db; }

  // Runs a batch of statements without parameters; rows they return are dropped.
  void exec(const QString& sql);
  SqliteStatement prepare(const QString& sql);
  // Runs one statement and reads all of its rows.
  std::unique_ptr<SqliteQuery> query(const QString& sql);

  // Throws SqliteError for the connection's last error, prefixed by what was being done.
  [[noreturn]] void fail(int rc, const QString& doing) const;

 private:
  QString m_path;
  sqlite3* m_db = nullptr;
};

// One prepared statement. Parameters are bound by name (":name"; the colon may be left out).
class SqliteStatement {
 public:
  SqliteStatement(SqliteDatabase& db, const QString& sql);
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

  SqliteDatabase* m_db;
  QString m_sql;
  sqlite3_stmt* m_stmt = nullptr;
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

  bool eof() const { return m_row >= m_rows.size(); }
  void first() { m_row = 0; }
  void next() {
    if (!eof()) ++m_row;
  }
  qsizetype rowCount() const { return qsizetype(m_rows.size()); }
  const QStringList& columns() const { return m_columns; }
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

  QStringList m_columns;
  std::vector<std::vector<Cell>> m_rows;
  size_t m_row = 0;
};

}  // namespace impresso
