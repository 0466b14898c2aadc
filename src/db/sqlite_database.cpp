/*
 * Wraps the SQLite C API in three owners: SqliteDatabase holds the connection handle,
 * SqliteStatement holds one prepared statement on it, and SqliteQuery holds the rows a statement
 * produced, copied into memory. Before a file path is opened, the file and its -wal, -shm and
 * -journal companions are checked for symbolic links and narrowed to owner-only access. Failing
 * calls report through SqliteDatabase::fail, which builds a SqliteError from the connection's
 * message and a primary result code. Each run steps a statement to its end and then resets it, so
 * the query outlives the statement it came from.
 */
#include "db/sqlite_database.h"

#include <sqlite3.h>

#include <QDir>
#include <QFile>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace impresso {

namespace {

QString displayName(const QString& path) { return QDir::toNativeSeparators(path); }

bool isFile(const QString& path) {
  // A name starting with ':' (such as ":memory:") or a "file:" URI is not treated as a plain path,
  // and neither is an empty one. For these, the link checks and permission changes are skipped.
  return !path.isEmpty() && !path.startsWith(u':') && !path.startsWith(QLatin1String("file:"));
}

// The empty suffix stands for the database file itself, so each loop over this list covers the
// file and its three companions.
constexpr const char* kCompanionSuffixes[] = {"", "-wal", "-shm", "-journal"};

bool isLink(const QByteArray& name) {
  struct stat st {};
  // lstat looks at the link itself, so a dangling link is found too. A name that does not exist
  // makes lstat fail and counts as no link.
  return ::lstat(name.constData(), &st) == 0 && S_ISLNK(st.st_mode);
}

[[noreturn]] void failToOpen(const QString& path, const QString& cause) {
  throw SqliteError(QStringLiteral("\"%1\": %2").arg(displayName(path), cause), cause, SQLITE_CANTOPEN);
}

// A database and its companions are never reached through a symbolic link: in a shared folder
// another user could plant one (a dangling one too) that makes the service create or write a file
// of its choice, with the platform password in it.
void refuseLinks(const QString& path) {
  const QByteArray file = QFile::encodeName(path);
  for (const char* suffix : kCompanionSuffixes) {
    const QByteArray name = file + suffix;
    if (isLink(name))
      failToOpen(path, QStringLiteral("\"%1\" é um link simbólico, que não é seguido; remova-o")
                           .arg(displayName(QFile::decodeName(name))));
  }
}

}  // namespace

void SqliteDatabase::createPrivateFile(const QString& path) {
  const QByteArray name = QFile::encodeName(path);
  // O_EXCL with O_CREAT follows no link, dangling or not; O_NOFOLLOW says so twice.
  const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd >= 0) {
    ::close(fd);
    return;
  }
  const int err = errno;
  // With O_EXCL, a link in the file's place also gives EEXIST. For that reason an existing name is
  // only accepted after refuseLinks has checked it and its companions.
  if (err == EEXIST) {
    refuseLinks(path);
    return;  // a file of its own is there already
  }
  // Any other failure, such as a missing folder or no write permission, is reported with the
  // system's text for errno.
  failToOpen(path, QString::fromLocal8Bit(std::strerror(err)));
}

void SqliteDatabase::keepPrivate(const QString& path) {
  if (!isFile(path)) return;
  const QByteArray file = QFile::encodeName(path);
  for (const char* suffix : kCompanionSuffixes) {
    const QByteArray name = file + suffix;
    struct stat st {};
    // Only a regular file owned by the effective user and open to group or others is changed. Its
    // mode keeps just the owner bits: 0664 becomes 0600, and 0444 becomes 0400.
    if (::lstat(name.constData(), &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & 077) && st.st_uid == ::geteuid())
      ::chmod(name.constData(), st.st_mode & 0600);
  }
}

SqliteDatabase::SqliteDatabase(const QString& path, const QByteArray& key, Mode mode) : m_path(path) {
  int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_FULLMUTEX;
  // Without SQLITE_OPEN_CREATE, Mode::OpenExisting makes sqlite3_open_v2 fail when the file is
  // missing.
  if (mode == Mode::OpenOrCreate) flags |= SQLITE_OPEN_CREATE;
  if (isFile(path)) {
    refuseLinks(path);
    // Created 0600 before SQLite opens it: SQLite gives its -wal, -shm and -journal files the
    // database file's mode.
    if (mode == Mode::OpenOrCreate) createPrivateFile(path);
  }
  // This runs in both modes, so a file that already existed has its mode and its companions' modes
  // narrowed as well.
  keepPrivate(path);
  // FULLMUTEX serializes use of the handle, so it may be called from more than one thread.
  const int rc = sqlite3_open_v2(path.toUtf8().constData(), &m_db, flags, nullptr);
  if (rc != SQLITE_OK) {
    // Take the text before the handle goes away; without a handle there is only the code.
    const QString cause =
        m_db ? QString::fromUtf8(sqlite3_errmsg(m_db)) : QString::fromUtf8(sqlite3_errstr(rc));
    // sqlite3_open_v2 can hand back a handle even when it fails, and that handle must still be
    // closed.
    sqlite3_close_v2(m_db);
    m_db = nullptr;
    // rc & 0xff strips any extended bits and leaves the primary code that SqliteError::code
    // reports.
    throw SqliteError(QStringLiteral("\"%1\": %2").arg(displayName(m_path), cause), cause, rc & 0xff);
  }
  // With extended codes off, later result codes from this connection are primary ones.
  sqlite3_extended_result_codes(m_db, 0);
  if (!key.isEmpty()) {
    const int krc = sqlite3_key(m_db, key.constData(), int(key.size()));
    if (krc != SQLITE_OK) {
      const QString cause = QString::fromUtf8(sqlite3_errmsg(m_db));
      sqlite3_close_v2(m_db);
      m_db = nullptr;
      throw SqliteError(QStringLiteral("\"%1\": %2").arg(displayName(m_path), cause), cause, krc);
    }
  }
}

SqliteDatabase::~SqliteDatabase() {
  // close_v2 defers the close while a statement is still alive, so no handle is leaked.
  if (m_db) sqlite3_close_v2(m_db);
}

void SqliteDatabase::fail(int rc, const QString& doing) const {
  QString cause = m_db ? QString::fromUtf8(sqlite3_errmsg(m_db)) : QString();
  // When the connection's last call succeeded, errmsg holds "not an error" or nothing, so the
  // generic text for rc is used instead.
  if (cause.isEmpty() || cause == QLatin1String("not an error"))
    cause = QString::fromUtf8(sqlite3_errstr(rc));
  QString message = QStringLiteral("\"%1\": ").arg(displayName(m_path));
  if (!doing.isEmpty()) message += doing + QStringLiteral(": ");
  throw SqliteError(message + cause, cause, rc & 0xff);
}

void SqliteDatabase::exec(const QString& sql) {
  char* err = nullptr;
  const int rc = sqlite3_exec(m_db, sql.toUtf8().constData(), nullptr, nullptr, &err);
  // sqlite3_free accepts the null that a successful run leaves in err.
  sqlite3_free(err);  // the same text is in sqlite3_errmsg
  if (rc != SQLITE_OK) fail(rc, QString());
}

SqliteStatement SqliteDatabase::prepare(const QString& sql) { return SqliteStatement(*this, sql); }

// The temporary statement is finalized when this returns; the query keeps only its copied rows.
std::unique_ptr<SqliteQuery> SqliteDatabase::query(const QString& sql) { return prepare(sql).query(); }

// --- SqliteStatement ---

SqliteStatement::SqliteStatement(SqliteDatabase& db, const QString& sql) : m_db(&db), m_sql(sql) {
  const QByteArray utf8 = sql.toUtf8();
  const char* tail = nullptr;
  // The length includes the terminating NUL byte, which SQLite's prepare accepts. tail points just
  // past the first statement.
  const int rc = sqlite3_prepare_v2(db.handle(), utf8.constData(), int(utf8.size()) + 1, &m_stmt, &tail);
  if (rc != SQLITE_OK) {
    sqlite3_finalize(m_stmt);
    m_stmt = nullptr;
    db.fail(rc, QString());
  }
  // Text that is only whitespace or comments prepares with SQLITE_OK but yields a null statement.
  if (!m_stmt) throw Error(QStringLiteral("\"%1\": comando SQL vazio").arg(displayName(db.path())));
  // One statement per prepare: a second one would otherwise be dropped without a word.
  for (const char* p = tail; p && *p; ++p) {
    // Only semicolons, spaces and control bytes may follow the first statement; any other byte, a
    // comment included, is refused. For example, "SELECT 1;  " passes and "SELECT 1; SELECT 2"
    // throws.
    if (*p != ';' && static_cast<unsigned char>(*p) > ' ') {
      sqlite3_finalize(m_stmt);
      m_stmt = nullptr;
      throw Error(QStringLiteral("\"%1\": um comando preparado aceita uma única instrução SQL")
                      .arg(displayName(db.path())));
    }
  }
}

SqliteStatement::~SqliteStatement() {
  if (m_stmt) sqlite3_finalize(m_stmt);
}

SqliteStatement::SqliteStatement(SqliteStatement&& other) noexcept
    : m_db(other.m_db), m_sql(std::move(other.m_sql)), m_stmt(other.m_stmt) {
  // The moved-from object gives up its statement so that only one destructor finalizes it.
  other.m_stmt = nullptr;
}

int SqliteStatement::index(const QString& name) const {
  QString full = name;
  // Only ':' is ever added: "id" is looked up as ":id", while "@id" and "$id" are looked up as
  // given.
  if (!full.startsWith(u':') && !full.startsWith(u'@') && !full.startsWith(u'$')) full.prepend(u':');
  const int i = sqlite3_bind_parameter_index(m_stmt, full.toUtf8().constData());
  if (i == 0)
    throw Error(
        QStringLiteral("\"%1\": parâmetro %2 não existe no comando").arg(displayName(m_db->path()), full));
  return i;
}

SqliteStatement& SqliteStatement::bind(const QString& name, const QString& value) {
  const QByteArray utf8 = value.toUtf8();
  // SQLITE_TRANSIENT makes SQLite copy the bytes, because utf8 is destroyed when this returns.
  const int rc = sqlite3_bind_text(m_stmt, index(name), utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
  if (rc != SQLITE_OK) m_db->fail(rc, QString());
  return *this;
}

SqliteStatement& SqliteStatement::bind(const QString& name, qint64 value) {
  const int rc = sqlite3_bind_int64(m_stmt, index(name), value);
  if (rc != SQLITE_OK) m_db->fail(rc, QString());
  return *this;
}

SqliteStatement& SqliteStatement::bindNull(const QString& name) {
  const int rc = sqlite3_bind_null(m_stmt, index(name));
  if (rc != SQLITE_OK) m_db->fail(rc, QString());
  return *this;
}

void SqliteStatement::reset() { sqlite3_reset(m_stmt); }

int SqliteStatement::execute() {
  int rc;
  // Rows a statement returns are stepped over and dropped.
  while ((rc = sqlite3_step(m_stmt)) == SQLITE_ROW) {
  }
  if (rc != SQLITE_DONE) {
    // The reset comes before fail throws, which leaves the statement ready to be bound and run
    // again.
    reset();
    m_db->fail(rc, QString());
  }
  // Read before the reset. sqlite3_changes counts the rows of the connection's most recent INSERT,
  // UPDATE or DELETE.
  const int changes = sqlite3_changes(m_db->handle());
  reset();
  return changes;
}

std::unique_ptr<SqliteQuery> SqliteStatement::query() {
  const int n = sqlite3_column_count(m_stmt);
  QStringList columns;
  for (int i = 0; i < n; ++i) columns << QString::fromUtf8(sqlite3_column_name(m_stmt, i));
  std::vector<std::vector<SqliteQuery::Cell>> rows;
  int rc;
  while ((rc = sqlite3_step(m_stmt)) == SQLITE_ROW) {
    std::vector<SqliteQuery::Cell> row(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
      SqliteQuery::Cell& c = row[static_cast<size_t>(i)];
      c.type = sqlite3_column_type(m_stmt, i);
      // A NULL cell stays a default Cell: type NULL, empty text and 0.
      if (c.type == SQLITE_NULL) continue;
      c.integer = sqlite3_column_int64(m_stmt, i);
      // Every non-NULL cell keeps both an integer and a text form. The length is asked for after
      // sqlite3_column_text, so it is the length of that UTF-8 text.
      const auto* txt = reinterpret_cast<const char*>(sqlite3_column_text(m_stmt, i));
      c.text = QString::fromUtf8(txt, sqlite3_column_bytes(m_stmt, i));
    }
    rows.push_back(std::move(row));
  }
  if (rc != SQLITE_DONE) {
    reset();
    m_db->fail(rc, QString());
  }
  reset();
  return std::make_unique<SqliteQuery>(std::move(columns), std::move(rows));
}

// --- SqliteQuery ---

SqliteQuery::SqliteQuery(QStringList columns, std::vector<std::vector<Cell>> rows)
    : m_columns(std::move(columns)), m_rows(std::move(rows)) {}

int SqliteQuery::columnIndex(const QString& name) const {
  for (int i = 0; i < m_columns.size(); ++i)
    if (m_columns.at(i).compare(name, Qt::CaseInsensitive) == 0) return i;
  return -1;
}

int SqliteQuery::requireColumn(const QString& name) const {
  const int i = columnIndex(name);
  if (i < 0) throw Error(QStringLiteral("coluna \"%1\" não encontrada").arg(name));
  return i;
}

const SqliteQuery::Cell& SqliteQuery::cell(int column) const {
  static const Cell null;
  // The index is checked before eof, so a bad index throws even when there are no rows.
  if (column < 0 || column >= m_columns.size())
    throw Error(QStringLiteral("coluna %1 não encontrada").arg(column));
  if (eof()) return null;
  return m_rows[m_row][static_cast<size_t>(column)];
}

bool SqliteQuery::isNull(const QString& column) const {
  return cell(requireColumn(column)).type == SQLITE_NULL;
}

QString SqliteQuery::text(const QString& column) const { return textAt(requireColumn(column)); }

qint64 SqliteQuery::integer(const QString& column) const { return integerAt(requireColumn(column)); }

QString SqliteQuery::textAt(int column) const { return cell(column).text; }

qint64 SqliteQuery::integerAt(int column) const {
  const Cell& c = cell(column);
  // FLOAT, TEXT and BLOB cells all go through their text. "42" gives 42, while a float stored as
  // 2.5 reads as "2.5" and throws.
  switch (c.type) {
    case SQLITE_NULL:
      return 0;
    case SQLITE_INTEGER:
      return c.integer;
    default: {
      bool ok = false;
      const qint64 v = c.text.toLongLong(&ok);
      if (!ok)
        throw Error(QStringLiteral("coluna \"%1\": \"%2\" não é um número inteiro")
                        .arg(m_columns.at(column), c.text));
      return v;
    }
  }
}

}  // namespace impresso
