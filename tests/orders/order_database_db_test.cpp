// The remote order database against the private MariaDB: the orders statement, the column reads,
// the marking statements, the category lookups, the receipt statement, recovery of a killed
// connection and the errors of a connection that cannot be made.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QUuid>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <set>
#include <thread>

#include "db/mysql_library.h"
#include "orders/order_database.h"
#include "orders/order_statements.h"
#include "support/test_mariadb.h"

// Readable QString values in failure messages.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

using namespace impresso;
using testsupport::TestDatabase;

namespace {

// The test database as the test user, or as another user when one is given.
ConnectionSettings settingsFor(const TestDatabase& db, const QString& user = {},
                               const QString& password = {}) {
  // Builds the settings field by field from the test database's parameters. User and password are
  // replaced together, and only when a user name is given, so an empty user with a password still
  // connects as the test user with the test user's password.
  ConnectionSettings settings;
  settings.server = db.params().host;
  settings.port = QString::number(db.params().port);
  settings.database = db.name();
  settings.username = user.isEmpty() ? db.params().user : user;
  settings.password = user.isEmpty() ? db.params().password : password;
  return settings;
}

// A server user of its own, so that killing its connections touches no other test.
class ScopedUser {
 public:
  explicit ScopedUser(const TestDatabase& db)
      : m_db(db), m_name(QStringLiteral("u_") + QUuid::createUuid().toString(QUuid::Id128).left(12)) {
    for (const char* host : {"localhost", "127.0.0.1"})
      m_db.exec(QStringLiteral("CREATE USER '%1'@'%2' IDENTIFIED BY '%3'; GRANT ALL ON `%4`.* TO '%1'@'%2'")
                    .arg(m_name, QLatin1String(host), m_password, m_db.name()));
  }
  // Drops both host entries. IF EXISTS keeps a half-made user from failing the drop, and every
  // exception is swallowed because a destructor must not throw.
  ~ScopedUser() {
    try {
      for (const char* host : {"localhost", "127.0.0.1"})
        m_db.exec(QStringLiteral("DROP USER IF EXISTS '%1'@'%2'").arg(m_name, QLatin1String(host)));
    } catch (...) {
    }
  }
  // Changes the password for both host entries, so a reconnection is refused whichever host it
  // arrives from. m_password is left as it was, which lets a test restore the old password with
  // setPassword(password()).
  void setPassword(const QString& password) const {
    for (const char* host : {"localhost", "127.0.0.1"})
      m_db.exec(QStringLiteral("ALTER USER '%1'@'%2' IDENTIFIED BY '%3'")
                    .arg(m_name, QLatin1String(host), password));
  }
  const QString& name() const { return m_name; }
  const QString& password() const { return m_password; }

 private:
  // Held by reference, so a ScopedUser must not outlive its TestDatabase. In
  // OrderDatabaseRecoveryTest the user is declared after the base class's m_db, so it is destroyed
  // first and can still drop itself.
  const TestDatabase& m_db;
  QString m_name;
  // Set by its default member initializer, which runs before the constructor body, so the CREATE
  // USER statements already see it.
  QString m_password = QStringLiteral("pw-") + QUuid::createUuid().toString(QUuid::Id128).left(8);
};

// Walks the query from its first row until eof and collects the code column. A set makes the
// comparison independent of row order and collapses duplicates.
std::set<QString> codesOf(MysqlQuery& query) {
  std::set<QString> codes;
  for (query.first(); !query.eof(); query.next()) codes.insert(query.text(QStringLiteral("code")));
  return codes;
}

class OrderDatabaseTest : public ::testing::Test {
 protected:
  // Company 7 is the store under test, 8 is another store, and 0 is the store of an id that was
  // never set. User 1 and client 5 are the rows that an order made by order() joins to.
  void SetUp() override {
    m_db.exec(QStringLiteral(
        "INSERT INTO company (id, name) VALUES (7, 'Pizzaria Bella'), (8, 'Outra Loja'), (0, 'Loja Zero');"
        "INSERT INTO users_company (id, name) VALUES (1, 'Atendente');"
        "INSERT INTO users_client (id, phone_number, name) VALUES (5, '11999990000', 'Cliente Cadastrado')"));
  }
  // Starts from an accepted (status 1), unprinted order of store 7 with user 1 and client 5. Each
  // "column=value" in more replaces the default for that column, or is appended when there is
  // none. Example: {"printed=1"} removes "printed=0" and adds "printed=1". Returns the id given by
  // insertOrder.
  int order(const QString& code, const QStringList& more = {}) const {
    QStringList assignments{QStringLiteral("code='%1'").arg(code),
                            QStringLiteral("company_id=7"),
                            QStringLiteral("user_company_id=1"),
                            QStringLiteral("user_client_id=5"),
                            QStringLiteral("status=1"),
                            QStringLiteral("printed=0")};
    for (const QString& assignment : more) {
      // The column is the text before the first '=', so "printed=NULL" gives "printed".
      const QString column = assignment.section(QLatin1Char('='), 0, 0);
      // Matching on the column name followed by '=' keeps a column from removing a longer column
      // whose name merely begins with it.
      assignments.erase(
          std::remove_if(assignments.begin(), assignments.end(),
                         [&](const QString& a) { return a.startsWith(column + QLatin1Char('=')); }),
          assignments.end());
      assignments << assignment;
    }
    return m_db.insertOrder(assignments);
  }

  // Declared before m_orders, so the database exists before the OrderDatabase is built and is
  // destroyed after it.
  TestDatabase m_db;
  // Read only through the lambda below; the tests change it to show when the lookups read the
  // store id.
  qint32 m_storeId = 7;
  OrderDatabase m_orders{[this] { return m_storeId; }};
};

TEST_F(OrderDatabaseTest, OrdersStatementSelectsTheStoresAcceptedUnprintedOrdersOnly) {
  order(QStringLiteral("A-selected"));
  order(QStringLiteral("B-printed"), {QStringLiteral("printed=1")});
  order(QStringLiteral("C-printed-null"), {QStringLiteral("printed=NULL")});
  order(QStringLiteral("D-status-0"), {QStringLiteral("status=0")});
  order(QStringLiteral("E-status-2"), {QStringLiteral("status=2")});
  order(QStringLiteral("F-status-null"), {QStringLiteral("status=NULL")});
  order(QStringLiteral("G-no-user-row"), {QStringLiteral("user_company_id=99")});
  order(QStringLiteral("H-user-null"), {QStringLiteral("user_company_id=NULL")});
  order(QStringLiteral("I-no-client"), {QStringLiteral("user_client_id=NULL")});
  order(QStringLiteral("J-client-row-missing"), {QStringLiteral("user_client_id=77")});
  order(QStringLiteral("K-other-store"), {QStringLiteral("company_id=8")});
  order(QStringLiteral("L-store-without-row"), {QStringLiteral("company_id=9")});
  order(QStringLiteral("M-store-0"), {QStringLiteral("company_id=0")});
  // The first argument turns on recovery of a lost connection, as the recovery tests below show.
  m_orders.connect(true, settingsFor(m_db));

  auto store7 = m_orders.openQuery(sql::ordersStatement(7));
  EXPECT_EQ(codesOf(*store7), (std::set<QString>{QStringLiteral("A-selected"), QStringLiteral("I-no-client"),
                                                 QStringLiteral("J-client-row-missing")}));
  for (store7->first(); !store7->eof(); store7->next()) {
    const bool hasClient = store7->text(QStringLiteral("code")) == QStringLiteral("A-selected");
    EXPECT_EQ(store7->text(QStringLiteral("whatsapp2")),
              hasClient ? QStringLiteral("11999990000") : QString());
    EXPECT_EQ(store7->text(QStringLiteral("username2")),
              hasClient ? QStringLiteral("Cliente Cadastrado") : QString());
  }
  // An order whose store has no company row is never selected, whatever the store id.
  EXPECT_EQ(m_orders.openQuery(sql::ordersStatement(9))->recordCount(), 0);
  // Store id 0 (never set) selects the orders of company 0.
  EXPECT_EQ(codesOf(*m_orders.openQuery(sql::ordersStatement(0))),
            std::set<QString>{QStringLiteral("M-store-0")});
}

// An empty result is at eof as soon as it opens and counts 0 rows, so a caller's first()/eof()
// loop needs no special case.
TEST_F(OrderDatabaseTest, NoEligibleOrderGivesAQueryAtItsEnd) {
  order(QStringLiteral("printed"), {QStringLiteral("printed=1")});
  m_orders.connect(true, settingsFor(m_db));
  auto query = m_orders.openQuery(sql::ordersStatement(7));
  EXPECT_TRUE(query->eof());
  EXPECT_EQ(query->recordCount(), 0);
}

// The first order fills every column. The second sets only four columns and has companies and
// users with NULL names, so each of its result columns except id is null.
TEST_F(OrderDatabaseTest, EveryResultColumnReadsWithItsTypeAndNullRule) {
  const QString orderJson = QStringLiteral(R"({"name":"Maria 🍕 Açaí","cart":[]})");
  const int fullId = order(
      QStringLiteral("1234"),
      {QStringLiteral("delivery_table='0'"), QStringLiteral("is_schedule_order=1"),
       QStringLiteral("datetime_schedule_order='2025-01-12 19:07:00'"),
       QStringLiteral("date_created='2025-01-12 14:25:59'"), QStringLiteral("order_data='%1'").arg(orderJson),
       QStringLiteral("delivery_type=1"), QStringLiteral("price_order=1234.50"),
       QStringLiteral("price_delivery=7.25"), QStringLiteral("price_total=1241.75"),
       QStringLiteral("price_cost=3.10"), QStringLiteral("payment_method=2"),
       QStringLiteral(R"(delivery_address='{"street":"Rua D\'Ávila"}')"),
       QStringLiteral("price_exchanged=1300"), QStringLiteral("user_client_phone_number='987'")});
  // Company 20 and user 21 exist with NULL names, so the null order passes the store and user
  // conditions while its names read as null.
  m_db.exec(
      QStringLiteral("INSERT INTO company (id, name) VALUES (20, NULL); INSERT INTO users_company (id, name) "
                     "VALUES (21, NULL)"));
  // Inserted directly rather than through order(), so no code, client or price is set; the loop at
  // the end expects every column except id to read as null.
  const int nullId = m_db.insertOrder({QStringLiteral("company_id=20"), QStringLiteral("user_company_id=21"),
                                       QStringLiteral("status=1"), QStringLiteral("printed=0")});
  m_orders.connect(true, settingsFor(m_db));

  auto full = m_orders.openQuery(sql::ordersStatement(7));
  ASSERT_EQ(full->recordCount(), 1);
  // The whole list is compared in order: the statement must give exactly these 20 columns.
  EXPECT_EQ(full->fieldNames(), QStringList({"name",
                                             "id",
                                             "code",
                                             "delivery_table",
                                             "is_schedule_order",
                                             "datetime_schedule_order",
                                             "date_created",
                                             "order_data",
                                             "delivery_type",
                                             "price_order",
                                             "price_delivery",
                                             "price_total",
                                             "price_cost",
                                             "payment_method",
                                             "delivery_address",
                                             "price_exchanged",
                                             "username",
                                             "whatsapp",
                                             "whatsapp2",
                                             "username2"}));
  EXPECT_EQ(full->text("name"), "Pizzaria Bella");
  EXPECT_EQ(full->text("id"), QString::number(fullId));
  EXPECT_EQ(full->text("code"), "1234");
  // A text column holding '0' reads as "0", not as empty.
  EXPECT_EQ(full->text("delivery_table"), "0");
  EXPECT_EQ(full->integer("is_schedule_order"), 1);
  EXPECT_EQ(full->dateTime("datetime_schedule_order"), QDateTime(QDate(2025, 1, 12), QTime(19, 7)));
  EXPECT_EQ(full->dateTime("date_created"), QDateTime(QDate(2025, 1, 12), QTime(14, 25, 59)));
  // The JSON with accents and an emoji comes back as the same QString, so the column is decoded
  // without loss.
  EXPECT_EQ(full->text("order_data"), orderJson);
  EXPECT_EQ(full->integer("delivery_type"), 1);
  // Decimal prices read as double: the stored 1234.50 becomes 1234.5.
  EXPECT_DOUBLE_EQ(full->number("price_order"), 1234.5);
  EXPECT_DOUBLE_EQ(full->number("price_delivery"), 7.25);
  EXPECT_DOUBLE_EQ(full->number("price_total"), 1241.75);
  EXPECT_DOUBLE_EQ(full->number("price_cost"), 3.1);
  EXPECT_EQ(full->integer("payment_method"), 2);
  // The apostrophe was escaped in the INSERT; the value read back holds a plain apostrophe.
  EXPECT_EQ(full->text("delivery_address"), QStringLiteral(R"({"street":"Rua D'Ávila"})"));
  EXPECT_DOUBLE_EQ(full->number("price_exchanged"), 1300);
  EXPECT_EQ(full->text("username"), "Atendente");
  EXPECT_EQ(full->text("whatsapp"), "987");
  EXPECT_EQ(full->text("whatsapp2"), "11999990000");
  EXPECT_EQ(full->text("username2"), "Cliente Cadastrado");
  // Column names are matched without regard to letter case, as the composer may spell them.
  EXPECT_EQ(full->text("WhatsApp"), "987");
  // An unknown column throws Error instead of reading as empty.
  EXPECT_THROW(full->text("no_such_column"), Error);

  auto nulls = m_orders.openQuery(sql::ordersStatement(20));
  ASSERT_EQ(nulls->recordCount(), 1);
  EXPECT_EQ(nulls->text("id"), QString::number(nullId));
  // Each reader returns its zero value for a null: empty text, 0, 0.0 and zeroDateTime(). Only
  // isNull tells a null apart from a stored zero.
  for (const QString& column : nulls->fieldNames()) {
    if (column == QLatin1String("id")) continue;
    SCOPED_TRACE(column.toStdString());
    EXPECT_TRUE(nulls->isNull(column));
    EXPECT_EQ(nulls->text(column), QString());
    EXPECT_EQ(nulls->integer(column), 0);
    EXPECT_EQ(nulls->number(column), 0.0);
    EXPECT_EQ(nulls->dateTime(column), zeroDateTime());
  }
}

// The server's own plan of the orders statement: read whole without the platform's index, by the
// index with it; a user the server will not explain the statement to is told nothing.
TEST_F(OrderDatabaseTest, OrdersPlanWarningSaysWhenTheWholeOrdersTableIsRead) {
  // Two stores' orders, most of them printed, as on a platform.
  for (int i = 0; i < 40; ++i)
    order(QStringLiteral("W-%1").arg(i),
          {QStringLiteral("company_id=%1").arg(7 + i % 2), QStringLiteral("printed=%1").arg(i % 10 != 0)});
  // The loop alternates stores 7 and 8 and leaves printed at 0 only when i % 10 == 0, which is 4
  // of the 40 rows. ANALYZE refreshes the table statistics so the plan and its row estimate
  // reflect these rows.
  m_db.exec(QStringLiteral("ANALYZE TABLE orders"));
  m_orders.connect(true, settingsFor(m_db));
  // The warning quotes the row count of the whole table, 40, both stores included, not only store
  // 7's orders.
  const std::optional<QString> warning = m_orders.ordersPlanWarning(7);
  ASSERT_TRUE(warning.has_value());
  EXPECT_EQ(*warning, QStringLiteral("A consulta de pedidos lê a tabela orders inteira (40 linhas) a cada ciclo: "
                                     "peça à plataforma um índice em orders (company_id, status, printed)"));

  // With an index on (company_id, status, printed) the plan no longer reads the whole table and
  // there is no warning. The index is dropped again so it exists for this check only.
  m_db.exec(QStringLiteral("CREATE INDEX waiting ON orders (company_id, status, printed)"));
  EXPECT_EQ(m_orders.ordersPlanWarning(7), std::nullopt);
  m_db.exec(QStringLiteral("DROP INDEX waiting ON orders"));

  // May connect but read nothing: EXPLAIN is refused, which is no failure, and the connection
  // goes on.
  const QString user = QStringLiteral("x_") + QUuid::createUuid().toString(QUuid::Id128).left(12);
  // This user may only SELECT from company. It can connect and read the store name, but the server
  // will not explain the orders statement to it.
  for (const char* host : {"localhost", "127.0.0.1"})
    m_db.exec(QStringLiteral("CREATE USER '%1'@'%2' IDENTIFIED BY 'x1'; GRANT SELECT ON `%3`.company TO '%1'@'%2'")
                  .arg(user, QLatin1String(host), m_db.name()));
  // An OrderDatabase of its own with a fixed store id of 7, connected as the limited user.
  OrderDatabase refused([] { return 7; });
  refused.connect(true, settingsFor(m_db, user, QStringLiteral("x1")));
  EXPECT_EQ(refused.ordersPlanWarning(7), std::nullopt);
  EXPECT_EQ(refused.storeName(7), QStringLiteral("Pizzaria Bella"));
  for (const char* host : {"localhost", "127.0.0.1"})
    m_db.exec(QStringLiteral("DROP USER '%1'@'%2'").arg(user, QLatin1String(host)));
}

TEST_F(OrderDatabaseTest, MarkingStatementsWriteOnlyPrintedOrAlsoStatus) {
  // Orders a and b get status 7, so a statement that writes status=1 leaves a visible trace.
  const int a = order(QStringLiteral("a")), b = order(QStringLiteral("b")),
            untouched = order(QStringLiteral("c"));
  // A status other than 1 shows whether the statement writes it.
  m_db.exec(QStringLiteral("UPDATE orders SET status=7 WHERE id IN (%1, %2)").arg(a).arg(b));
  m_orders.connect(true, settingsFor(m_db));

  // Mode 0 sets only printed; mode 1 also sets status to 1, as the exact statement texts in the
  // next test show. So a ends as "7/1" and b as "1/1".
  m_orders.execute(sql::markPrintedStatement(0, QString::number(a)));
  m_orders.execute(sql::markPrintedStatement(1, QString::number(b)));
  // Formats a row as "status/printed", for example "7/1".
  const auto row = [&](int id) {
    return m_db.scalar(QStringLiteral("SELECT CONCAT(status, '/', printed) FROM orders WHERE id=%1").arg(id));
  };
  EXPECT_EQ(row(a), "7/1");
  EXPECT_EQ(row(b), "1/1");
  EXPECT_EQ(row(untouched), "1/0");
  // Marked orders leave the selection; marking again is harmless.
  EXPECT_EQ(codesOf(*m_orders.openQuery(sql::ordersStatement(7))), std::set<QString>{QStringLiteral("c")});
  // Marking b a second time writes the same values and raises no error.
  EXPECT_NO_THROW(m_orders.execute(sql::markPrintedStatement(1, QString::number(b))));
  EXPECT_EQ(row(b), "1/1");

  // A person's decision marks only an order still accepted and unprinted.
  const int cancelled = order(QStringLiteral("d"));
  m_db.exec(QStringLiteral("UPDATE orders SET status=3 WHERE id=%1").arg(cancelled));
  // markPrintedIfWaiting returns false and writes nothing when the order's status is not 1
  // (cancelled, status 3) or the order is already printed (b). For the waiting order it returns
  // true and the order reads "1/1".
  EXPECT_FALSE(m_orders.markPrintedIfWaiting(QString::number(cancelled), true));
  EXPECT_EQ(row(cancelled), "3/0");
  EXPECT_FALSE(m_orders.markPrintedIfWaiting(QString::number(b), true));
  EXPECT_TRUE(m_orders.markPrintedIfWaiting(QString::number(untouched), false));
  EXPECT_EQ(row(untouched), "1/1");
}

// markPrintedStatement itself throws for any id that is not plain decimal digits, before a
// statement can reach the server. An empty id, a leading space and hexadecimal all count as not
// integers.
TEST_F(OrderDatabaseTest, MarkingRefusesAnIdThatIsNoInteger) {
  order(QStringLiteral("a"));
  m_orders.connect(true, settingsFor(m_db));
  for (const QString& id :
       {QStringLiteral("1 or 1=1"), QStringLiteral(""), QStringLiteral("1;drop table orders"),
        QStringLiteral(" 1"), QStringLiteral("0x1")}) {
    SCOPED_TRACE(id.toStdString());
    EXPECT_THROW(sql::markPrintedStatement(1, id), Error);
  }
  // None of the refused ids changed a row.
  EXPECT_EQ(m_db.scalar(QStringLiteral("SELECT COUNT(*) FROM orders WHERE printed")), "0");
  // The exact statement texts of the two modes with a valid id.
  EXPECT_EQ(sql::markPrintedStatement(0, QStringLiteral("42")),
            "update orders set printed=true where id =42");
  EXPECT_EQ(sql::markPrintedStatement(1, QStringLiteral("42")),
            "update orders set status=1,printed=true where id =42");
}

// 'abc-1' and 'ABC-1' both find 'AbC-1'. A NULL name, an unknown id and an empty id all give an
// empty QString, and so does another store's row.
TEST_F(OrderDatabaseTest, LookupsIgnoreLetterCaseAndKeepTheStoreIdOfTheirFirstUse) {
  m_db.exec(
      QStringLiteral("INSERT INTO category (id, company_id, name) VALUES ('AbC-1', 7, 'Pizzas'), ('x2', 7, "
                     "NULL), ('z9', 8, 'Da outra');"
                     "INSERT INTO item_additional_category (id, company_id, name) VALUES ('Borda', 7, "
                     "'Bordas 🧀'), ('q8', 8, 'Da outra')"));
  m_orders.connect(true, settingsFor(m_db));

  EXPECT_EQ(m_orders.categoryName(QStringLiteral("abc-1")), "Pizzas");
  EXPECT_EQ(m_orders.categoryName(QStringLiteral("ABC-1")), "Pizzas");
  EXPECT_EQ(m_orders.categoryName(QStringLiteral("x2")), QString());
  EXPECT_EQ(m_orders.categoryName(QStringLiteral("nope")), QString());
  EXPECT_EQ(m_orders.categoryName(QString()), QString());
  EXPECT_EQ(m_orders.categoryName(QStringLiteral("z9")), QString());  // another store's row
  EXPECT_EQ(m_orders.additionalCategoryName(QStringLiteral("BORDA")), "Bordas 🧀");
  EXPECT_EQ(m_orders.additionalCategoryName(QStringLiteral("q8")), QString());

  // The store id changes, the service is restarted: the lookups answer again (from a fresh run
  // of their statements) but still for the store of their first use.
  m_storeId = 8;
  // The row is inserted after the first lookup and is found after connect, so the lookup ran its
  // statement again. Store 8's 'z9' still gives nothing, because the store id stays 7.
  m_db.exec(QStringLiteral("INSERT INTO category (id, company_id, name) VALUES ('new', 7, 'Bebidas')"));
  m_orders.connect(true, settingsFor(m_db));
  EXPECT_EQ(m_orders.categoryName(QStringLiteral("NEW")), "Bebidas");
  EXPECT_EQ(m_orders.categoryName(QStringLiteral("z9")), QString());
  EXPECT_EQ(m_orders.additionalCategoryName(QStringLiteral("borda")), "Bordas 🧀");
  // Connecting without recovery also keeps the store id of the first use.
  m_orders.connect(false, settingsFor(m_db));
  EXPECT_EQ(m_orders.categoryName(QStringLiteral("abc-1")), "Pizzas");
}

TEST_F(OrderDatabaseTest, StoreIdIsReadAtEachLookupsFirstUse) {
  m_db.exec(QStringLiteral(
      "INSERT INTO category (id, company_id, name) VALUES ('c', 7, 'Loja 7'), ('c8', 8, 'Loja 8');"
      "INSERT INTO item_additional_category (id, company_id, name) VALUES ('a', 7, 'Loja 7'), ('a8', 8, "
      "'Loja 8')"));
  // The id at connect time is 1; it is not read then. The first categoryName reads 7 and keeps it.
  // The first additionalCategoryName reads 8 and finds 'a8'. categoryName then stays with store 7,
  // so 'c8' gives nothing: each lookup reads the store id at its own first use.
  m_storeId = 1;  // not read before first use
  m_orders.connect(true, settingsFor(m_db));
  m_storeId = 7;
  EXPECT_EQ(m_orders.categoryName(QStringLiteral("c")), "Loja 7");
  m_storeId = 8;
  EXPECT_EQ(m_orders.additionalCategoryName(QStringLiteral("a8")), "Loja 8");
  EXPECT_EQ(m_orders.categoryName(QStringLiteral("c8")), QString());
}

TEST_F(OrderDatabaseTest, ReceiptStatementReturnsHostileTextsUnchanged) {
  m_orders.connect(true, settingsFor(m_db));
  QString longText;
  while (longText.size() < 20000) longText += QStringLiteral("Pão d'água \\' 🍕\r\n");
  // Truncating to 20000 UTF-16 units can split an emoji's surrogate pair.
  longText.truncate(20000);
  // A trailing high surrogate is dropped, so the text stays valid and converts to UTF-8 and back
  // unchanged.
  if (longText.back().isHighSurrogate()) longText.chop(1);
  // The texts cover quotes, backslash escapes, a statement separator with an UPDATE, placeholders,
  // CR/LF, characters outside the BMP, an empty text, a NUL and the long text.
  const QStringList texts{
      QStringLiteral("Pão d'água"),
      QStringLiteral("''"),
      QStringLiteral("\\'); UPDATE orders SET printed=1; -- "),
      QStringLiteral("a\\'b\\\\c\\n\\0\\Z\\%\\_"),
      QStringLiteral("linha 1\r\nlinha 2\r\n\r\n\tfim\r\n"),
      QStringLiteral("<b>Pedido 123</b> ? %s %d :param"),
      QStringLiteral("🍕🍔 Açaí ✓ 中文"),
      QString(),
      QString(QChar(0)) + QStringLiteral("nul"),
      longText,
  };
  // This order must stay unprinted at the end, which shows that the text holding an UPDATE was
  // returned as data and ran nothing.
  const int before = order(QStringLiteral("kept"));
  for (const QString& text : texts) {
    SCOPED_TRACE(text.left(40).toStdString());
    auto query = m_orders.receiptQuery(text);
    // One row with one column, comprovante. Its bytes equal the UTF-8 of the text, and
    // fetchReceiptText gives back the same QString.
    EXPECT_EQ(query->fieldNames(), QStringList{QStringLiteral("comprovante")});
    EXPECT_EQ(query->recordCount(), 1);
    EXPECT_EQ(query->bytes(QStringLiteral("comprovante")), text.toUtf8());
    EXPECT_EQ(m_orders.fetchReceiptText(text), text);
  }
  EXPECT_EQ(m_db.scalar(QStringLiteral("SELECT printed FROM orders WHERE id=%1").arg(before)), "0");
}

// SHOW SESSION STATUS returns (name, value) rows; this reads the value of the first row. The
// counters belong to the session, so a new connection starts them from zero.
int sessionCounter(OrderDatabase& orders, const char* name) {
  const MysqlResultSet status =
      orders.connection().select(QStringLiteral("SHOW SESSION STATUS LIKE '%1'").arg(QLatin1String(name)));
  return status.rows.at(0).at(1).value().toInt();
}

// Texts of many lengths, short after long, with quotes, backslashes, NUL and emoji.
QStringList receiptsOfVaryingLengths() {
  // Each piece is 19 UTF-16 units: accented letters, an escaped quote, an emoji of two units,
  // CR/LF and a NUL.
  const QString piece = QStringLiteral("Pão d'água \\' 🍕\r\n") + QChar(0);
  QStringList texts;
  for (int i = 0; i < 60; ++i) {
    // The count jumps up and down, so short texts follow long ones. For example, i=14 gives 7252 %
    // 1500 = 1252 pieces and i=15 gives 8325 % 1500 = 825. At most 1499 pieces is about 28,500
    // units.
    const int pieces = (i * i * 37) % 1500;  // 0 to about 30,000 characters
    texts << QStringLiteral("#%1 ").arg(i) + piece.repeated(pieces);
  }
  // These add a text of 5000 pieces (95,000 units), an empty text and a short one, 63 texts in
  // all.
  texts << piece.repeated(5000) << QString() << QStringLiteral("fim");
  return texts;
}

TEST_F(OrderDatabaseTest, ManyReceiptsInARowReuseOnePreparedStatementPerSession) {
  m_orders.connect(true, settingsFor(m_db));
  // A baseline, because the session counter may already count prepares made before the loop.
  const int prepared = sessionCounter(m_orders, "Com_stmt_prepare");
  const QStringList texts = receiptsOfVaryingLengths();
  for (const QString& text : texts) {
    SCOPED_TRACE(text.left(8).toStdString() + " size " + std::to_string(text.size()));
    ASSERT_EQ(m_orders.fetchReceiptText(text), text);
    ASSERT_EQ(m_orders.receiptQuery(text)->bytes(QStringLiteral("comprovante")), text.toUtf8());
  }
  // Exactly one prepare for all 126 receipt calls. The execute counter is compared without a
  // baseline, so nothing before the loop executed a prepared statement in this session: each
  // fetchReceiptText and each receiptQuery is one execute, 2 × 63 = 126.
  EXPECT_EQ(sessionCounter(m_orders, "Com_stmt_prepare") - prepared, 1);
  EXPECT_EQ(sessionCounter(m_orders, "Com_stmt_execute"), 2 * texts.size());

  // Connect starts a new session, which prepares it again.
  m_orders.connect(true, settingsFor(m_db));
  EXPECT_EQ(m_orders.fetchReceiptText(texts[1]), texts[1]);
  // The new session's counter starts at zero, so the single receipt's prepare makes it 1.
  EXPECT_EQ(sessionCounter(m_orders, "Com_stmt_prepare"), 1);
}

TEST_F(OrderDatabaseTest, ConnectClosesEveryOpenQueryAndAQueryOutlivingTheDatabaseIsSafe) {
  order(QStringLiteral("a"));
  m_orders.connect(true, settingsFor(m_db));
  auto query = m_orders.openQuery(sql::ordersStatement(7));
  // Connecting again closes every query opened on the old connection. Reading a closed query
  // throws Error, and open() runs its statement again on the new connection.
  ASSERT_TRUE(query->isOpen());
  m_orders.connect(true, settingsFor(m_db));
  EXPECT_FALSE(query->isOpen());
  EXPECT_THROW(query->text(QStringLiteral("code")), Error);
  query->open();  // runs the statement again
  EXPECT_EQ(query->text(QStringLiteral("code")), "a");

  {
    // The query is moved to a database that is destroyed at the end of this block.
    OrderDatabase shortLived([] { return 7; });
    shortLived.connect(true, settingsFor(m_db));
    query = shortLived.openQuery(sql::ordersStatement(7));
  }
  // After its database is gone the query reads as closed, and open() throws Error.
  EXPECT_FALSE(query->isOpen());
  EXPECT_THROW(query->open(), Error);
}

// Recovery of a connection the server killed, between operations and during one.
class OrderDatabaseRecoveryTest : public OrderDatabaseTest {
 protected:
  // A user per test, so killConnections on its name ends only this test's connections.
  ScopedUser m_user{m_db};
  ConnectionSettings userSettings() const { return settingsFor(m_db, m_user.name(), m_user.password()); }
};

TEST_F(OrderDatabaseRecoveryTest, KilledConnectionIsReopenedAndTheOperationRepeated) {
  const int id = order(QStringLiteral("a"));
  m_db.exec(QStringLiteral("INSERT INTO category (id, company_id, name) VALUES ('c', 7, 'Pizzas')"));
  m_orders.connect(true, userSettings());
  EXPECT_EQ(m_orders.categoryName(QStringLiteral("c")), "Pizzas");
  // Kept so the next steps can show that recovery made a new session.
  const unsigned long first = m_orders.connection().sessionId();

  testsupport::killConnections(m_user.name());
  // The killed connection is noticed here; with recovery the statement is sent again on a new
  // session and returns the order.
  auto query = m_orders.openQuery(sql::ordersStatement(7));
  EXPECT_EQ(query->text(QStringLiteral("code")), "a");
  EXPECT_NE(m_orders.connection().sessionId(), first);

  testsupport::killConnections(m_user.name());
  // Marking after a kill: the statement is repeated on a new connection, and the row reads
  // printed.
  m_orders.execute(sql::markPrintedStatement(1, query->text(QStringLiteral("id"))));
  EXPECT_EQ(m_db.scalar(QStringLiteral("SELECT printed FROM orders WHERE id=%1").arg(id)), "1");

  testsupport::killConnections(m_user.name());
  // The receipt and the lookup both recover after the kill; 'C' still finds 'c'.
  EXPECT_EQ(m_orders.fetchReceiptText(QStringLiteral("Pão d'água")), "Pão d'água");
  EXPECT_EQ(m_orders.categoryName(QStringLiteral("C")), "Pizzas");
}

TEST_F(OrderDatabaseRecoveryTest, PreparedReceiptStatementSurvivesAKilledConnection) {
  const QStringList texts = receiptsOfVaryingLengths();
  m_orders.connect(true, userSettings());
  // The first receipt prepares the statement on the first session.
  ASSERT_EQ(m_orders.fetchReceiptText(texts[0]), texts[0]);
  // Each round kills the session and reads texts 7, 14 and 21 in turn. The new session's prepare
  // counter reading 1 shows that the statement was prepared again exactly once there.
  for (int round = 1; round <= 3; ++round) {
    SCOPED_TRACE(round);
    const unsigned long before = m_orders.connection().sessionId();
    testsupport::killConnections(m_user.name());
    EXPECT_EQ(m_orders.fetchReceiptText(texts[round * 7]),
              texts[round * 7]);  // reconnected and prepared again
    EXPECT_NE(m_orders.connection().sessionId(), before);
    EXPECT_EQ(m_orders.fetchReceiptText(texts.last()), texts.last());
    EXPECT_EQ(sessionCounter(m_orders, "Com_stmt_prepare"), 1);
  }

  // Without recovery the receipt fails once, and the next one connects and prepares again.
  m_orders.connect(false, userSettings());
  ASSERT_EQ(m_orders.fetchReceiptText(texts[5]), texts[5]);
  testsupport::killConnections(m_user.name());
  try {
    m_orders.fetchReceiptText(texts[5]);
    ADD_FAILURE() << "no error";
  } catch (const MysqlError& e) {
    EXPECT_TRUE(e.connectionLost()) << e.code();
  }
  EXPECT_EQ(m_orders.fetchReceiptText(texts[6]), texts[6]);
}

// Killed while its statement runs, the connection gives no answer: the client cannot tell this from a
// read timeout or a dropped network, so the statement may still be running and is not sent again.
// The next operation connects again.
TEST_F(OrderDatabaseRecoveryTest, ConnectionKilledDuringAStatementOnAWorkerFailsItWithoutSendingItAgain) {
  // The worker runs a statement that sleeps for 2 seconds; the main thread kills its connection
  // meanwhile.
  m_orders.connect(true, userSettings());
  std::unique_ptr<MysqlQuery> result;
  bool mayStillBeRunning = false;
  std::thread worker([&] {
    // Held for the whole time the worker uses the database.
    MysqlThreadScope scope;
    try {
      result = m_orders.openQuery(QStringLiteral("select sleep(2) slept, 42 answer"));
    } catch (const MysqlError& e) {
      mayStillBeRunning = e.mayStillBeRunning();
    }
  });
  // Kill once the statement is running on the server.
  bool running = false;
  // Polls up to 100 times, 50 ms apart, for about 5 seconds, until the server lists this user's
  // sleeping statement.
  for (int i = 0; i < 100 && !running; ++i) {
    running =
        m_db.scalar(QStringLiteral("SELECT COUNT(*) FROM information_schema.processlist WHERE user='%1' "
                                   "AND info LIKE 'select sleep%'")
                        .arg(m_user.name())) == QLatin1String("1");
    if (!running) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  // The kill happens even if the statement never showed up; the assertion comes after join,
  // because leaving the test with a joinable std::thread would end the program.
  testsupport::killConnections(m_user.name());
  worker.join();
  ASSERT_TRUE(running);
  // With recovery on, the statement was still not sent again, so no result was produced.
  EXPECT_FALSE(result);  // not repeated to an answer
  EXPECT_TRUE(mayStillBeRunning);
  // The next operation connects again and runs normally.
  EXPECT_EQ(m_orders.openQuery(QStringLiteral("select 42 answer"))->integer(QStringLiteral("answer")), 42);
}

TEST_F(OrderDatabaseRecoveryTest, WithoutRecoveryALostConnectionFailsTheOperation) {
  order(QStringLiteral("a"));
  // Recovery is off here, so the loss must reach the caller.
  m_orders.connect(false, userSettings());
  testsupport::killConnections(m_user.name());
  try {
    m_orders.openQuery(sql::ordersStatement(7));
    FAIL() << "no error";
  } catch (const MysqlError& e) {
    EXPECT_TRUE(e.connectionLost()) << e.code();
    EXPECT_FALSE(e.message().isEmpty());
  }
  // The dead session is dropped: the next operation connects again.
  EXPECT_EQ(m_orders.openQuery(sql::ordersStatement(7))->text(QStringLiteral("code")), "a");
}

TEST_F(OrderDatabaseRecoveryTest, AFailedReconnectionPropagatesTheServersMessage) {
  order(QStringLiteral("a"));
  m_orders.connect(true, userSettings());
  // The stored password is unchanged, so the reconnection that recovery makes after the kill is
  // refused.
  m_user.setPassword(QStringLiteral("changed"));
  testsupport::killConnections(m_user.name());
  try {
    m_orders.openQuery(sql::ordersStatement(7));
    FAIL() << "no error";
  } catch (const MysqlError& e) {
    // The server's code 1045 and its message reach the caller unchanged, and the database reports
    // that it is not connected.
    EXPECT_EQ(e.code(), 1045u);
    EXPECT_TRUE(e.message().contains(QStringLiteral("Access denied"))) << e.message().toStdString();
  }
  EXPECT_FALSE(m_orders.isConnected());
  // Once the server accepts again, the next cycle's statement connects by itself.
  m_user.setPassword(m_user.password());
  EXPECT_EQ(m_orders.openQuery(sql::ordersStatement(7))->text(QStringLiteral("code")), "a");
}

// A loopback port that nothing listens on.
int closedPort() {
  // Binding to port 0 (addr{} zeroes sin_port) lets the kernel choose a free loopback port.
  // getsockname reads the port back, and closing the socket frees it, so nothing listens there
  // afterwards.
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  ::close(fd);
  return ntohs(addr.sin_port);
}

TEST_F(OrderDatabaseTest, ConnectionThatCannotBeMadeFailsWithAClearMessage) {
  struct Case {
    const char* what;
    std::function<void(ConnectionSettings&)> change;
    unsigned int code;
    QString message;
  };
  // A code of 0 means there is no server error code to expect, so that case checks connectionLost
  // instead.
  const std::vector<Case> cases{
      {"unreachable server", [](ConnectionSettings& c) { c.port = QString::number(closedPort()); }, 0,
       QStringLiteral("Can't connect")},
      {"wrong password", [](ConnectionSettings& c) { c.password = QStringLiteral("wrong"); }, 1045,
       QStringLiteral("Access denied")},
      {"unknown database", [](ConnectionSettings& c) { c.database = QStringLiteral("no_such_db_h4"); }, 1049,
       QStringLiteral("Unknown database 'no_such_db_h4'")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ConnectionSettings settings = settingsFor(m_db);
    c.change(settings);
    // Each case is tried with and without recovery. Either way connect fails, the database is left
    // unconnected, and the attempt ends within 10 seconds.
    for (bool reconnect : {true, false}) {
      const auto started = std::chrono::steady_clock::now();
      try {
        m_orders.connect(reconnect, settings);
        ADD_FAILURE() << "connected";
      } catch (const MysqlError& e) {
        if (c.code)
          EXPECT_EQ(e.code(), c.code);
        else
          EXPECT_TRUE(e.connectionLost()) << e.code();
        EXPECT_TRUE(e.message().contains(c.message)) << e.message().toStdString();
      }
      EXPECT_FALSE(m_orders.isConnected());
      // Connect itself makes one attempt; recovery belongs to the operations.
      EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
    }
  }
  // A port with a non-digit character is refused with Error.
  ConnectionSettings badPort = settingsFor(m_db);
  badPort.port = QStringLiteral("33o6");
  EXPECT_THROW(m_orders.connect(true, badPort), Error);
}

// Before any connect, statements and lookups throw Error and the database reports that it is not
// connected.
TEST_F(OrderDatabaseTest, OperationsBeforeAnyConnectFail) {
  EXPECT_THROW(m_orders.openQuery(QStringLiteral("select 1")), Error);
  EXPECT_THROW(m_orders.categoryName(QStringLiteral("x")), Error);
  EXPECT_FALSE(m_orders.isConnected());
}

// The MySQL default port is what an empty port connects to.
TEST_F(OrderDatabaseTest, EmptyPortConnectsToTheDefaultPort) {
  // The test listens on 3306 on loopback itself. SO_REUSEADDR lets the bind succeed while older
  // sockets on that port linger; if the port is taken, the test fails with the message given.
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  int one = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(3306);
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0) << "port 3306 is in use here";
  ASSERT_EQ(::listen(fd, 4), 0);
  std::atomic<bool> accepted{false};
  // Waits up to 10000 ms for one connection, accepts it and closes it at once.
  std::thread listener([&] {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 10000) == 1) {
      const int client = ::accept(fd, nullptr, nullptr);
      accepted = client >= 0;
      if (client >= 0) ::close(client);  // no greeting: the client gives up at once
    }
  });
  ConnectionSettings settings = settingsFor(m_db);
  settings.port = QString();
  // With an empty port, connect throws MysqlError; accepted then shows that the attempt reached
  // port 3306.
  EXPECT_THROW(m_orders.connect(false, settings), MysqlError);
  listener.join();
  ::close(fd);
  EXPECT_TRUE(accepted);
}

}  // namespace
