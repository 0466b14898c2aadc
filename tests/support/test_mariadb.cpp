/*
 * Talks to the private MariaDB through its C client library, opening a fresh connection with the
 * environment's credentials for every operation. TestDatabase creates a uniquely named database,
 * loads the schema fixture into it and drops it in its destructor; exec, column, scalar and
 * insertOrder each connect to that database by name. The free functions stop and restart the
 * server process through its pid file and run script, and end another user's server-side
 * connections, for recovery tests.
 */
#include "test_mariadb.h"

#include <mysql.h>

#include <QFile>
#include <QProcess>
#include <QThread>
#include <QUuid>
#include <csignal>
#include <memory>
#include <stdexcept>

namespace testsupport {
namespace {

QString env(const char* name) { return qEnvironmentVariable(name); }

struct MysqlCloser {
  void operator()(MYSQL* m) const { mysql_close(m); }
};
using MysqlPtr = std::unique_ptr<MYSQL, MysqlCloser>;

// Connects with a 10 s connect timeout and utf8mb4; an empty db connects without selecting a
// database. CLIENT_MULTI_STATEMENTS lets one query hold several statements, which runAll and the
// schema load rely on. MysqlCloser closes the handle on every path, including the throw.
MysqlPtr connectRoot(const MariaDbParams& p, const QString& db = {}) {
  MysqlPtr m(mysql_init(nullptr));
  if (!m) throw std::runtime_error("mysql_init failed");
  unsigned int timeout = 10;
  mysql_options(m.get(), MYSQL_OPT_CONNECT_TIMEOUT, &timeout);
  mysql_options(m.get(), MYSQL_SET_CHARSET_NAME, "utf8mb4");
  const QByteArray host = p.host.toUtf8(), user = p.user.toUtf8(), pass = p.password.toUtf8(),
                   name = db.toUtf8();
  if (!mysql_real_connect(m.get(), host.constData(), user.constData(), pass.constData(),
                          db.isEmpty() ? nullptr : name.constData(), static_cast<unsigned>(p.port),
                          nullptr, CLIENT_MULTI_STATEMENTS))
    throw std::runtime_error(std::string("test MariaDB: ") + mysql_error(m.get()));
  return m;
}

// mysql_next_result returns 0 while more results follow, -1 after the last one, and a positive
// value when a later statement failed. Each result set is freed so the next one can be read.
void runAll(MYSQL* m, const QString& sql) {
  const QByteArray q = sql.toUtf8();
  if (mysql_real_query(m, q.constData(), static_cast<unsigned long>(q.size())) != 0)
    throw std::runtime_error(std::string("test MariaDB: ") + mysql_error(m) + " in: " + q.left(200).toStdString());
  int status = 0;
  do {
    if (MYSQL_RES* r = mysql_store_result(m)) mysql_free_result(r);
    status = mysql_next_result(m);
    if (status > 0) throw std::runtime_error(std::string("test MariaDB: ") + mysql_error(m));
  } while (status == 0);
}

}  // namespace

MariaDbParams mariaDbParams() {
  MariaDbParams p;
  p.host = env("IMPRESSO_TEST_MYSQL_HOST");
  p.socket = env("IMPRESSO_TEST_MYSQL_SOCKET");
  p.user = env("IMPRESSO_TEST_MYSQL_USER");
  p.password = env("IMPRESSO_TEST_MYSQL_PASSWORD");
  p.dir = env("IMPRESSO_TEST_MYSQL_DIR");
  p.port = env("IMPRESSO_TEST_MYSQL_PORT").toInt();
  if (p.host.isEmpty() || p.port == 0 || p.user.isEmpty())
    throw std::runtime_error(
        "the private MariaDB is not running: start it with scripts/services/mariadb-start "
        "(scripts/test does) so that IMPRESSO_TEST_MYSQL_* are set");
  return p;
}

TestDatabase::TestDatabase() : m_params(mariaDbParams()) {
  // Id128 gives 32 hex digits with no braces or dashes. The first 16 after t_ form a name that
  // fits in backticks as it stands.
  m_name = QStringLiteral("t_") + QUuid::createUuid().toString(QUuid::Id128).left(16);
  auto m = connectRoot(m_params);
  runAll(m.get(), QStringLiteral("CREATE DATABASE `%1` CHARACTER SET utf8mb4").arg(m_name));
  QFile schema(QStringLiteral(IMPRESSO_FIXTURES_DIR "/platform_schema.sql"));
  if (!schema.open(QIODevice::ReadOnly)) throw std::runtime_error("cannot read platform_schema.sql");
  // A second connection selects the new database so the schema's statements create their tables
  // inside it.
  auto mdb = connectRoot(m_params, m_name);
  runAll(mdb.get(), QString::fromUtf8(schema.readAll()));
}

TestDatabase::~TestDatabase() {
  try {
    auto m = connectRoot(m_params);
    runAll(m.get(), QStringLiteral("DROP DATABASE IF EXISTS `%1`").arg(m_name));
  } catch (...) {
    // The server may be stopped by the test itself; the datadir goes away with it.
  }
}

impresso::ConnectionSettings TestDatabase::connectionSettings() const {
  impresso::ConnectionSettings c;
  c.server = m_params.host;
  // The port is stored as text. The socket is not copied, so the settings describe a TCP
  // connection.
  c.port = QString::number(m_params.port);
  c.database = m_name;
  c.username = m_params.user;
  c.password = m_params.password;
  return c;
}

void TestDatabase::exec(const QString& sql) const {
  auto m = connectRoot(m_params, m_name);
  runAll(m.get(), sql);
}

std::vector<std::optional<QString>> TestDatabase::column(const QString& sql) const {
  auto m = connectRoot(m_params, m_name);
  const QByteArray q = sql.toUtf8();
  if (mysql_real_query(m.get(), q.constData(), static_cast<unsigned long>(q.size())) != 0)
    throw std::runtime_error(std::string("test MariaDB: ") + mysql_error(m.get()));
  std::vector<std::optional<QString>> out;
  // A statement without a result set, such as an UPDATE, gives a null result and so an empty
  // vector. Lengths are read for each row so the full value is copied.
  MYSQL_RES* r = mysql_store_result(m.get());
  if (!r) return out;
  while (MYSQL_ROW row = mysql_fetch_row(r)) {
    unsigned long* len = mysql_fetch_lengths(r);
    if (row[0])
      out.emplace_back(QString::fromUtf8(row[0], static_cast<qsizetype>(len[0])));
    else
      out.emplace_back(std::nullopt);
  }
  mysql_free_result(r);
  return out;
}

QString TestDatabase::scalar(const QString& sql) const {
  auto c = column(sql);
  // An empty result and a NULL first value both give an empty string, so callers cannot tell them
  // apart.
  return c.empty() || !c.front() ? QString() : *c.front();
}

int TestDatabase::insertOrder(const QStringList& assignments) const {
  auto m = connectRoot(m_params, m_name);
  runAll(m.get(), QStringLiteral("INSERT INTO orders SET ") + assignments.join(QStringLiteral(", ")));
  // mysql_insert_id is read on the connection that ran the insert, because the id is tracked per
  // connection.
  return static_cast<int>(mysql_insert_id(m.get()));
}

void stopMariaDb() {
  const MariaDbParams p = mariaDbParams();
  QFile pidFile(p.dir + QStringLiteral("/mysqld.pid"));
  if (!pidFile.open(QIODevice::ReadOnly)) throw std::runtime_error("no mysqld.pid");
  // toLongLong gives 0 for unreadable text, and the check below rejects that.
  const pid_t pid = static_cast<pid_t>(pidFile.readAll().trimmed().toLongLong());
  if (pid <= 0 || ::kill(pid, SIGTERM) != 0) throw std::runtime_error("cannot stop mariadbd");
  // Signal 0 only tests whether the process still exists; 400 tries 50 ms apart allow about 20 s.
  for (int i = 0; i < 400; ++i) {
    if (::kill(pid, 0) != 0) return;
    QThread::msleep(50);
  }
  throw std::runtime_error("mariadbd did not stop");
}

void startMariaDb() {
  const MariaDbParams p = mariaDbParams();
  // setsid runs the script in a new session. Up to 300 connection attempts 100 ms apart, about 30
  // s, then wait for the server to accept.
  if (!QProcess::startDetached(QStringLiteral("setsid"), {p.dir + QStringLiteral("/run.sh")}))
    throw std::runtime_error("cannot start mariadbd again");
  for (int i = 0; i < 300; ++i) {
    try {
      connectRoot(p);
      return;
    } catch (const std::exception&) {
      QThread::msleep(100);
    }
  }
  throw std::runtime_error("mariadbd did not come back");
}

void killConnections(const QString& user) {
  const MariaDbParams p = mariaDbParams();
  auto m = connectRoot(p);
  // CONNECTION_ID() leaves this query's own connection out of the list.
  const QByteArray q = QStringLiteral("SELECT id FROM information_schema.processlist WHERE user='%1' AND id <> CONNECTION_ID()")
                           .arg(user).toUtf8();
  if (mysql_real_query(m.get(), q.constData(), static_cast<unsigned long>(q.size())) != 0)
    throw std::runtime_error(mysql_error(m.get()));
  QStringList ids;
  if (MYSQL_RES* r = mysql_store_result(m.get())) {
    while (MYSQL_ROW row = mysql_fetch_row(r)) ids << QString::fromLatin1(row[0]);
    mysql_free_result(r);
  }
  for (const QString& id : ids) {
    const QByteArray k = ("KILL " + id).toUtf8();
    // KILL results are not checked, so a connection that ended in the meantime is passed over.
    mysql_real_query(m.get(), k.constData(), static_cast<unsigned long>(k.size()));
  }
}

}  // namespace testsupport
