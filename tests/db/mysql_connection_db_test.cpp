// The MariaDB layer against the private server: prepared statements, row navigation and search,
// value reads of every kind, statement errors, the read timeout and the query registry.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <limits>
#include <thread>

#include "db/mysql_connection.h"
#include "db/mysql_query.h"
#include "support/fake_mysql_server.h"
#include "support/test_mariadb.h"

// gtest uses this overload to print a QString in a failed expectation, as its UTF-8 text between
// quotes.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

using namespace impresso;
using testsupport::TestDatabase;

namespace {

// Connection settings for the private test database, taken from its parameters; every timeout
// keeps its default here.
MysqlSettings settingsOf(const TestDatabase& db) {
  MysqlSettings s;
  s.server = db.params().host;
  s.port = QString::number(db.params().port);
  s.database = db.name();
  s.username = db.params().user;
  s.password = db.params().password;
  return s;
}

// Each test gets a fresh database with a table `kinds` holding one column per value type, and a
// connection already open on it.
class MysqlConnectionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_db.exec(
        QStringLiteral("CREATE TABLE kinds (id INT PRIMARY KEY, t VARCHAR(50), i BIGINT, d DECIMAL(10,3), f "
                       "DOUBLE, dt DATETIME(6), "
                       "da DATE, tm TIME, b BIT(8), bin VARBINARY(10), ts TEXT)"));
    // The settings must be set before open(), which connects with them.
    m_connection.setSettings(settingsOf(m_db));
    m_connection.open();
  }

  TestDatabase m_db;
  MysqlConnection m_connection;
};

// One INSERT writes two rows from nine parameters: seven for the first row, then an empty
// MysqlParam and an invalid QDateTime for the second, both of which must bind as NULL, as the
// reads of row 2 below show.
TEST_F(MysqlConnectionTest, PreparedParametersRoundTripWithTheirTypes) {
  const QDateTime when(QDate(2024, 2, 29), QTime(23, 59, 58, 123));
  // A NUL, a quote, a backslash and 0xff, all bytes that would break a text literal; the explicit
  // length 5 keeps the leading NUL from ending the array.
  const QByteArray binary("\x00\x01'\\\xff", 5);
  const quint64 changed =
      m_connection.execute(QStringLiteral("INSERT INTO kinds (id, t, i, d, f, dt, bin) VALUES (?, ?, ?, ?, "
                                          "?, ?, ?), (2, ?, NULL, NULL, NULL, ?, NULL)"),
                           {qint64(1), QStringLiteral("Pão d'água 🍕"), std::numeric_limits<qint64>::min(),
                            12.5, 0.1, when, binary, MysqlParam(), QDateTime()});
  // One change per inserted row.
  EXPECT_EQ(changed, 2u);

  // With parameters, openQuery goes through a prepared statement; without them it uses the text
  // protocol, compared just below.
  auto q = m_connection.openQuery(QStringLiteral("SELECT * FROM kinds WHERE id = ?"), {qint64(1)});
  ASSERT_EQ(q->recordCount(), 1);
  EXPECT_EQ(q->text("t"), QStringLiteral("Pão d'água 🍕"));
  EXPECT_EQ(q->integer("i"), std::numeric_limits<qint64>::min());
  EXPECT_DOUBLE_EQ(q->number("d"), 12.5);
  EXPECT_DOUBLE_EQ(q->number("f"), 0.1);
  EXPECT_EQ(q->dateTime("dt"), when);
  EXPECT_EQ(q->bytes("bin"), binary);

  // The same row through the text protocol reads the same.
  auto t = m_connection.openQuery(QStringLiteral("SELECT * FROM kinds ORDER BY id"));
  EXPECT_EQ(t->text("t"), q->text("t"));
  EXPECT_EQ(t->dateTime("dt"), when);
  EXPECT_EQ(t->bytes("bin"), binary);
  t->next();
  EXPECT_TRUE(t->isNull("t"));
  EXPECT_TRUE(t->isNull("dt"));

  // A placeholder with no value to bind throws; with the one value it needs, the same statement
  // deletes row 2.
  EXPECT_THROW(m_connection.execute(QStringLiteral("DELETE FROM kinds WHERE id = ?"), {}), Error);
  EXPECT_EQ(m_connection.execute(QStringLiteral("DELETE FROM kinds WHERE id = ?"), {qint64(2)}), 1u);
}

TEST_F(MysqlConnectionTest, ValuesReadAsTextIntegerNumberAndDateTime) {
  m_db.exec(QStringLiteral(
      "INSERT INTO kinds (id, t, i, d, f, dt, da, tm, b) VALUES "
      "(1, ' 42 ', -7, 2.5, 1e300, '2025-01-05 19:07:00.250000', '2025-01-05', '08:30:15', b'00000101')"));
  auto q =
      m_connection.openQuery(QStringLiteral("SELECT t, i, d, f, dt, da, tm, b, '0000-00-00 00:00:00' zero, "
                                            "'abc' word, '2025-02-30' baddate FROM kinds"));
  // text() keeps the spaces while integer() trims them: " 42 " gives 42.
  EXPECT_EQ(q->text("t"), " 42 ");
  EXPECT_EQ(q->integer("t"), 42);
  EXPECT_EQ(q->text("i"), "-7");
  EXPECT_EQ(q->integer("i"), -7);
  EXPECT_DOUBLE_EQ(q->number("i"), -7);
  EXPECT_EQ(q->text("d"), "2.500");
  // The stored 2.5 gives 3, not 2, so a half is not rounded to even.
  EXPECT_EQ(q->integer("d"), 3);  // rounded
  EXPECT_DOUBLE_EQ(q->number("f"), 1e300);
  EXPECT_EQ(q->dateTime("dt"), QDateTime(QDate(2025, 1, 5), QTime(19, 7, 0, 250)));
  EXPECT_EQ(q->dateTime("da"), QDateTime(QDate(2025, 1, 5), QTime(0, 0)));
  // A TIME alone is placed on 1899-12-30.
  EXPECT_EQ(q->dateTime("tm"), QDateTime(QDate(1899, 12, 30), QTime(8, 30, 15)));
  EXPECT_EQ(q->integer("b"), 5);
  // The all-zero datetime reads as zeroDateTime() instead of failing, unlike an impossible date
  // such as 2025-02-30.
  EXPECT_EQ(q->dateTime("zero"), zeroDateTime());
  EXPECT_THROW(q->integer("word"), Error);
  EXPECT_THROW(q->number("word"), Error);
  EXPECT_THROW(q->dateTime("word"), Error);
  EXPECT_THROW(q->dateTime("baddate"), Error);
  // 1e300 is far outside qint64.
  EXPECT_THROW(q->integer("f"), Error);  // out of range
}

TEST_F(MysqlConnectionTest, NavigationAndCaseInsensitiveSearch) {
  m_db.exec(QStringLiteral("INSERT INTO kinds (id, t) VALUES (1, 'Alpha'), (2, NULL), (3, 'gamma')"));
  auto q = m_connection.openQuery(QStringLiteral("SELECT id, t FROM kinds ORDER BY id"));
  EXPECT_EQ(q->recordCount(), 3);
  std::vector<qint64> seen;
  // next() at the last row sets eof() without leaving that row.
  for (; !q->eof(); q->next()) seen.push_back(q->integer("id"));
  EXPECT_EQ(seen, (std::vector<qint64>{1, 2, 3}));
  EXPECT_EQ(q->integer("id"), 3);  // past the end it still stands on the last row
  q->first();
  EXPECT_FALSE(q->eof());
  EXPECT_EQ(q->integer("id"), 1);

  // Both the field name and the value match without regard to case, but only the whole value:
  // "gam" does not find "gamma".
  EXPECT_TRUE(q->locate("T", QStringLiteral("GAMMA")));
  EXPECT_EQ(q->integer("id"), 3);
  EXPECT_FALSE(q->locate("t", QStringLiteral("gam")));
  EXPECT_FALSE(q->locate("t", QString()));  // NULL is no match for an empty text
  // A failed locate leaves the current row where it was.
  EXPECT_EQ(q->integer("id"), 3);
  EXPECT_TRUE(q->locate("id", QStringLiteral("1")));
  EXPECT_EQ(q->text("t"), "Alpha");

  // On a result with no rows every read gives an empty default instead of throwing; only a column
  // the result lacks still throws.
  auto empty = m_connection.openQuery(QStringLiteral("SELECT id, t FROM kinds WHERE id > 99"));
  EXPECT_TRUE(empty->eof());
  EXPECT_EQ(empty->text("t"), QString());
  EXPECT_EQ(empty->integer("id"), 0);
  EXPECT_EQ(empty->dateTime("t"), zeroDateTime());
  EXPECT_FALSE(empty->locate("t", QStringLiteral("Alpha")));
  EXPECT_THROW(empty->text("missing"), Error);
}

// The code is the server's own: 1064 syntax, 1054 unknown column, 1146 unknown table.
TEST_F(MysqlConnectionTest, StatementErrorsCarryTheServersMessage) {
  struct Case {
    QString sql;
    unsigned int code;
  };
  for (const Case& c :
       {Case{QStringLiteral("SELEC 1"), 1064u}, Case{QStringLiteral("SELECT nope FROM kinds"), 1054u},
        Case{QStringLiteral("SELECT * FROM no_table"), 1146u},
        // One text is one statement: a second one is a syntax error.
        Case{QStringLiteral("SELECT 1; DELETE FROM kinds"), 1064u}}) {
    SCOPED_TRACE(c.sql.toStdString());
    try {
      m_connection.openQuery(c.sql);
      ADD_FAILURE() << "no error";
    } catch (const MysqlError& e) {
      EXPECT_EQ(e.code(), c.code);
      EXPECT_FALSE(e.message().isEmpty());
      EXPECT_FALSE(e.connectionLost());
    }
  }
  // openQuery needs a result set to read, so a statement without rows is refused.
  EXPECT_THROW(m_connection.openQuery(QStringLiteral("UPDATE kinds SET t = 'x'")), Error);  // no rows to read
  EXPECT_THROW(m_connection.openQuery(QStringLiteral("SELECT ?"), {}), Error);
  // None of these failures closes the connection.
  EXPECT_TRUE(m_connection.isOpen());
}

// A separate connection with a 1 s read timeout, so the fixture's connection is not touched;
// SLEEP(5) must be cut off well before it ends.
TEST_F(MysqlConnectionTest, ReadTimeoutEndsAStatementThatHangs) {
  MysqlSettings settings = settingsOf(m_db);
  settings.readTimeout = 1;
  MysqlConnection slow;
  slow.setSettings(settings);
  slow.open();
  const auto started = std::chrono::steady_clock::now();
  try {
    slow.openQuery(QStringLiteral("SELECT SLEEP(5)"));
    ADD_FAILURE() << "no timeout";
  } catch (const MysqlError& e) {
    // The timeout counts as a lost connection, and the handle is closed after it.
    EXPECT_TRUE(e.connectionLost()) << e.code() << " " << e.message().toStdString();
  }
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(4));
  EXPECT_FALSE(slow.isOpen());
}

// Waits until no statement of the test database starting with `prefix` runs on the server.
void waitUntilDone(const TestDatabase& db, const QString& prefix) {
  // `LIKE '<prefix>%'` matches statements of this database that start with the prefix.
  const QString running =
      QStringLiteral(
          "SELECT COUNT(*) FROM information_schema.processlist WHERE db = '%1' AND info LIKE '%2%'")
          .arg(db.name(), prefix);
  // The count comes back as text; after 200 rounds of 50 ms, about 10 s, it stops waiting without
  // failing, and the check after the call reports any statement still running.
  for (int i = 0; i < 200 && db.scalar(running) != QLatin1String("0"); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
}

// A statement that outlived the read timeout reached the server and may still be running there:
// it is never sent again, whatever the recovery handler would allow, and the server runs it once.
TEST_F(MysqlConnectionTest, StatementThatMayStillBeRunningIsNotSentAgain) {
  // A counter incremented once by each statement that really runs.
  m_db.exec(QStringLiteral("CREATE TABLE runs (n INT NOT NULL); INSERT INTO runs VALUES (0)"));
  MysqlSettings settings = settingsOf(m_db);
  settings.readTimeout = 1;
  MysqlConnection slow;
  slow.setSettings(settings);
  int asked = 0;
  // The handler would always retry, and counts how often it is asked; it must never be asked.
  slow.setRecoveryHandler([&](const MysqlError&) {
    ++asked;
    return RecoveryAction::Retry;
  });
  // SLEEP(2) returns 0, so the row is updated, but only after the 1 s read timeout has ended the
  // client's wait; both protocols are tried.
  const std::pair<const char*, std::function<void()>> cases[] = {
      {"text protocol",
       [&] { slow.execute(QStringLiteral("UPDATE runs SET n = n + 1 WHERE SLEEP(2) = 0")); }},
      {"prepared",
       [&] { slow.execute(QStringLiteral("UPDATE runs SET n = n + 1 WHERE SLEEP(?) = 0"), {qint64(2)}); }},
  };
  int runs = 0;
  for (const auto& [what, run] : cases) {
    SCOPED_TRACE(what);
    try {
      run();
      ADD_FAILURE() << "no timeout";
    } catch (const MysqlError& e) {
      EXPECT_TRUE(e.connectionLost()) << e.code();
      EXPECT_TRUE(e.mayStillBeRunning());
    }
    EXPECT_FALSE(slow.isOpen());
    // Only once the server has finished can the counter show how many times it ran: exactly once
    // per case, 1 then 2.
    waitUntilDone(m_db, QStringLiteral("UPDATE runs"));
    EXPECT_EQ(m_db.scalar(QStringLiteral("SELECT n FROM runs")), QString::number(++runs));
  }
  EXPECT_EQ(asked, 0);
  // The next operation connects again.
  EXPECT_EQ(slow.select(QStringLiteral("SELECT 7")).rows.at(0).at(0), "7");
}

// A session the server ended while it was idle is noticed before the next statement is sent:
// the statement goes once, to a new session.
TEST_F(MysqlConnectionTest, SessionEndedWhileIdleIsReplacedBeforeSending) {
  m_db.exec(QStringLiteral("CREATE TABLE runs (n INT NOT NULL); INSERT INTO runs VALUES (0)"));
  // Two ways the server ends an idle session: killing it, and letting it pass its wait_timeout.
  const std::pair<const char*, std::function<void(MysqlConnection&)>> cases[] = {
      {"killed",
       [&](MysqlConnection& c) {
         const QString id = QString::number(c.sessionId());
         m_db.exec(QStringLiteral("KILL CONNECTION %1").arg(id));
         // Up to 100 polls of 50 ms, about 5 s, until the killed session leaves the process list;
         // the count is text, so its first character is checked.
         for (int i = 0;
              i < 100 && !m_db.scalar(QStringLiteral("SELECT COUNT(*) FROM "
                                                     "information_schema.processlist WHERE id = %1")
                                          .arg(id))
                              .startsWith(u'0');
              ++i)
           std::this_thread::sleep_for(std::chrono::milliseconds(50));
       }},
      {"idle too long",
       [](MysqlConnection& c) {
         // With a 1 s wait_timeout, 2.5 s idle is enough for the server to close the session.
         c.execute(QStringLiteral("SET SESSION wait_timeout = 1"));
         std::this_thread::sleep_for(std::chrono::milliseconds(2500));
       }},
  };
  int runs = 0;
  for (const auto& [what, end] : cases) {
    SCOPED_TRACE(what);
    MysqlConnection connection;
    connection.setSettings(settingsOf(m_db));
    connection.setRecoveryHandler([](const MysqlError&) { return RecoveryAction::Retry; });
    connection.open();
    const unsigned long before = connection.sessionId();
    end(connection);
    // The update counts one changed row and the counter grows by one, so the statement went out
    // once, to the new session whose id differs.
    EXPECT_EQ(connection.execute(QStringLiteral("UPDATE runs SET n = n + 1")), 1u);
    EXPECT_NE(connection.sessionId(), before);
    EXPECT_EQ(m_db.scalar(QStringLiteral("SELECT n FROM runs")), QString::number(++runs));
  }
}

// Errors the server sends as it ends a session leave no usable handle: it is dropped like a lost
// connection. (MariaDB sends neither to a running statement: a stand-in server does.)
TEST(MysqlConnectionEndedSessionTest, ServerEndingTheSessionDropsTheHandle) {
  for (const quint16 code : {quint16(1053), quint16(4031)}) {
    SCOPED_TRACE(code);
    testsupport::FakeMysqlServer server(testsupport::FakeMysqlServer::Script::EndSessionOnFirstCommand, code);
    MysqlSettings settings;
    settings.server = QStringLiteral("127.0.0.1");
    settings.port = QString::number(server.port());
    settings.username = QStringLiteral("loja");
    MysqlConnection connection;
    connection.setSettings(settings);
    connection.open();
    try {
      connection.execute(QStringLiteral("DO 1"));
      ADD_FAILURE() << "no error";
    } catch (const MysqlError& e) {
      EXPECT_EQ(e.code(), code);
      EXPECT_TRUE(e.connectionLost());
      EXPECT_FALSE(e.mayStillBeRunning());  // the server answered: it is not running it
    }
    EXPECT_FALSE(connection.isOpen());
  }
}

// Row 2 is inserted after close(), so a count of 2 on reopening proves the statement ran again
// rather than replaying the old result; b keeps its bound "x".
TEST_F(MysqlConnectionTest, CloseClosesEveryQueryAndReopeningRunsTheStatementAgain) {
  m_db.exec(QStringLiteral("INSERT INTO kinds (id, t) VALUES (1, 'a')"));
  auto a = m_connection.openQuery(QStringLiteral("SELECT COUNT(*) n FROM kinds"));
  auto b = m_connection.openQuery(QStringLiteral("SELECT ? v"), {QStringLiteral("x")});
  m_connection.close();
  EXPECT_FALSE(m_connection.isOpen());
  EXPECT_FALSE(a->isOpen());
  EXPECT_FALSE(b->isOpen());
  EXPECT_THROW(a->integer("n"), Error);

  m_db.exec(QStringLiteral("INSERT INTO kinds (id, t) VALUES (2, 'b')"));
  a->open();  // connects again with the same settings
  EXPECT_EQ(a->integer("n"), 2);
  b->open();
  EXPECT_EQ(b->text("v"), "x");
}

// A counter of the connection's own session, e.g. "Com_stmt_prepare".
int sessionCounter(MysqlConnection& connection, const char* name) {
  // SHOW SESSION STATUS gives one row of name and value, and the value is column 1.
  const MysqlResultSet status =
      connection.select(QStringLiteral("SHOW SESSION STATUS LIKE '%1'").arg(QLatin1String(name)));
  return status.rows.at(0).at(1).value().toInt();
}

TEST_F(MysqlConnectionTest, KeptStatementIsPreparedOncePerSessionAndDroppedOnFailureOrClose) {
  const QString echo = QStringLiteral("SELECT ? v");
  const QByteArray nul("a\0'\\\0b", 6);
  // The cases alternate small and very large values, text and bytes, empty, NUL-laden and integer,
  // so one kept statement must rebind across every size and type; a QString comes back as its
  // UTF-8 bytes.
  const QByteArray big = QByteArray("Pão d'água \\ 🍕\r\n").repeated(5000);  // far beyond any first buffer
  const std::vector<std::pair<MysqlParam, QByteArray>> cases{
      {QStringLiteral("curto"), "curto"},
      {QByteArray(big), big},
      {QString(), ""},
      {QByteArray(nul), nul},
      {qint64(42), "42"},
      {QString::fromUtf8(big.left(70)), big.left(70)},
      {QString::fromUtf8(big), big},
      {QStringLiteral("fim"), "fim"},
  };
  const int prepared = sessionCounter(m_connection, "Com_stmt_prepare");
  const int closed = sessionCounter(m_connection, "Com_stmt_close");
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(i);
    const MysqlResultSet result = m_connection.selectKept(echo, {cases[i].first});
    ASSERT_EQ(result.rows.size(), 1u);
    ASSERT_EQ(result.columns.at(0).name, "v");
    EXPECT_EQ(result.rows[0][0].value(), cases[i].second);
  }
  // Eight uses of the same text cost one prepare and no close.
  EXPECT_EQ(sessionCounter(m_connection, "Com_stmt_prepare") - prepared, 1);
  EXPECT_EQ(sessionCounter(m_connection, "Com_stmt_close") - closed, 0);

  // A statement that failed (in the server or in binding) is prepared afresh on its next use.
  const QString match = QStringLiteral("SELECT ? REGEXP ? m");
  // The first call fails in the server on the bad pattern "(", the second in binding with one
  // value too few, and the third succeeds; each of the three prepares, so 1 for echo plus 3 for
  // match gives 4.
  EXPECT_THROW(m_connection.selectKept(match, {QStringLiteral("a"), QStringLiteral("(")}), MysqlError);
  EXPECT_THROW(m_connection.selectKept(match, {QStringLiteral("a")}), Error);
  EXPECT_EQ(m_connection.selectKept(match, {QStringLiteral("abc"), QStringLiteral("b")}).rows.at(0).at(0),
            "1");
  EXPECT_EQ(sessionCounter(m_connection, "Com_stmt_prepare") - prepared, 4);

  // Closing drops them with the session; the next use connects and prepares again.
  m_connection.close();
  EXPECT_EQ(m_connection.selectKept(echo, {QStringLiteral("de novo")}).rows.at(0).at(0), "de novo");
  // Session counters start over in the new session, so 1 is this call's own prepare.
  EXPECT_EQ(sessionCounter(m_connection, "Com_stmt_prepare"), 1);
}

TEST_F(MysqlConnectionTest, ConnectionOptionsAreInForce) {
  auto q = m_connection.openQuery(QStringLiteral(
      "SELECT @@character_set_client cs, @@character_set_results rs, @@character_set_connection cn"));
  // The client, the results and the connection all use utf8mb4.
  EXPECT_EQ(q->text("cs"), "utf8mb4");
  EXPECT_EQ(q->text("rs"), "utf8mb4");
  EXPECT_EQ(q->text("cn"), "utf8mb4");
  // A load of a client file would be refused by the client library.
  try {
    m_connection.execute(QStringLiteral("LOAD DATA LOCAL INFILE '/etc/hostname' INTO TABLE kinds"));
    ADD_FAILURE() << "local infile allowed";
  } catch (const MysqlError& e) {
    EXPECT_NE(e.code(), 0u);
  }
  // Nothing was loaded: the table is still empty.
  EXPECT_EQ(m_db.scalar(QStringLiteral("SELECT COUNT(*) FROM kinds")), "0");
}

}  // namespace
