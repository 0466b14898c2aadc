/*
 * Reads and updates orders in MySQL through the one connection that OrderDatabase holds. SQL text
 * comes from the sql:: builders. Order lists are handed out wrapped in QueryOrderRows, and
 * category names are found by searching one open query per table for the id. The rights checks
 * turn a refused statement into an Error in Portuguese naming the table, while a lost connection
 * is rethrown unchanged. ordersPlanWarning reads the plan of the orders statement and gives advice
 * text when that plan reads the whole table.
 */
#include "orders/order_database.h"

#include <QLocale>

#include "common/error.h"
#include "db/mysql_error.h"
#include "orders/order_statements.h"

namespace impresso {
namespace {

// The orders statement's result as the order source hands it out.
class QueryOrderRows final : public OrderRows {
 public:
  // Owns the query; every call passes straight through to it, so rows come in the statement's
  // order as next() advances.
  explicit QueryOrderRows(std::unique_ptr<MysqlQuery> query) : m_query(std::move(query)) {}

  bool atEnd() const override { return m_query->eof(); }
  void next() override { m_query->next(); }
  QString text(const QString& column) const override { return m_query->text(column); }
  qint64 integer(const QString& column) const override { return m_query->integer(column); }
  double number(const QString& column) const override { return m_query->number(column); }
  QDateTime dateTime(const QString& column) const override { return m_query->dateTime(column); }

 private:
  std::unique_ptr<MysqlQuery> m_query;
};

// The value of the plan row's column, letter case ignored (MySQL and MariaDB name them alike).
std::optional<QByteArray> planCell(const MysqlResultSet& plan, std::size_t row, const char* column) {
  for (std::size_t i = 0; i < plan.columns.size(); ++i)
    if (plan.columns[i].name.compare(QLatin1String(column), Qt::CaseInsensitive) == 0)
      return i < plan.rows[row].size() ? plan.rows[row][i] : std::nullopt;
  return std::nullopt;
}

}  // namespace

// Decides on the first plan row for the orders table alone. A full scan or an index scan with no
// possible key gives that row's estimated row count; any other access, a listed possible key, or
// no orders row gives nothing. For type ALL, empty possible_keys and rows 48000, the result is
// 48000; an unreadable rows value gives 0.
std::optional<qint64> wholeOrdersTableRows(const MysqlResultSet& plan) {
  for (std::size_t row = 0; row < plan.rows.size(); ++row) {
    // The statement names the table by its alias.
    const QByteArray table = planCell(plan, row, "table").value_or(QByteArray());
    if (table != "o" && table != "orders") continue;
    // ALL reads every row; index reads every entry of an index, one per row.
    const QByteArray access = planCell(plan, row, "type").value_or(QByteArray()).toUpper();
    if (access != "ALL" && access != "INDEX") return std::nullopt;
    if (!planCell(plan, row, "possible_keys").value_or(QByteArray()).isEmpty()) return std::nullopt;
    return planCell(plan, row, "rows").value_or(QByteArray()).toLongLong();
  }
  return std::nullopt;
}

// Groups the count the Brazilian Portuguese way, so 48000 becomes "48.000".
QString wholeOrdersTableText(qint64 rows) {
  return QStringLiteral(
             "A consulta de pedidos lê a tabela orders inteira (%1 linhas) a cada ciclo: peça à plataforma um "
             "índice em orders (company_id, status, printed)")
      .arg(QLocale(QLocale::Portuguese, QLocale::Brazil).toString(rows));
}

// Recovery is on from construction; connect() may turn it off.
OrderDatabase::OrderDatabase(StoreIdSource storeId) : m_storeId(std::move(storeId)) {
  m_connection.setRecoveryHandler(recoveryHandler());
}

OrderDatabase::~OrderDatabase() = default;

RecoveryHandler OrderDatabase::recoveryHandler() {
  return [this](const MysqlError& error) { return recoverConnection(error); };
}

// Every connection error asks for a retry; the error itself is not examined.
RecoveryAction OrderDatabase::recoverConnection(const MysqlError&) { return RecoveryAction::Retry; }

// Closes any earlier connection first, so a second call switches to the new settings. With recover
// false, the connection gets an empty recovery handler.
void OrderDatabase::connect(bool recover, const ConnectionSettings& settings) {
  m_connection.close();
  m_connection.setRecoveryHandler(recover ? recoveryHandler() : RecoveryHandler());
  MysqlSettings mysql;
  mysql.username = settings.username;
  mysql.password = settings.password;
  mysql.database = settings.database;
  mysql.server = settings.server;
  mysql.port = settings.port;
  mysql.requireTls = settings.requireTls;
  mysql.trustedCertificate = settings.certificateFingerprint;
  m_connection.setSettings(mysql);
  m_connection.open();
}

std::unique_ptr<MysqlQuery> OrderDatabase::openQuery(const QString& sql) {
  return m_connection.openQuery(sql);
}

quint64 OrderDatabase::execute(const QString& sql) { return m_connection.execute(sql); }

std::unique_ptr<MysqlQuery> OrderDatabase::receiptQuery(const QString& text) {
  // Run for every receipt: kept prepared on the connection, which saves a round trip each time.
  auto query = std::make_unique<MysqlQuery>(m_connection, QString::fromLatin1(sql::kReceiptStatement),
                                            std::vector<MysqlParam>{MysqlParam(text)});
  query->keepStatement();
  query->open();
  return query;
}

QString OrderDatabase::fetchReceiptText(const QString& text) {
  return receiptQuery(text)->text(QStringLiteral("comprovante"));
}

std::unique_ptr<OrderRows> OrderDatabase::waitingOrders(qint32 storeId) {
  return std::make_unique<QueryOrderRows>(openQuery(sql::ordersStatement(storeId)));
}

void OrderDatabase::markPrinted(const QString& orderId, bool accept) {
  execute(sql::markPrintedStatement(accept, orderId));
}

// True only when the update changed at least one row, which tells the caller whether the order
// still matched the statement.
bool OrderDatabase::markPrintedIfWaiting(const QString& orderId, bool accept) {
  return execute(sql::markPrintedIfWaitingStatement(accept, orderId)) > 0;
}

std::optional<QString> OrderDatabase::storeName(qint32 storeId) {
  try {
    const MysqlResultSet result =
        m_connection.select(QString::fromLatin1(sql::kStoreNameStatement), {MysqlParam(qint64(storeId))});
    // No store row gives nullopt, while a row whose first cell is NULL gives an empty name, so a
    // missing store stays distinct from a store without a name.
    if (result.rows.empty()) return std::nullopt;
    const std::optional<QByteArray>& name = result.rows.front().front();
    return name ? QString::fromUtf8(*name) : QString();
  } catch (const MysqlError& e) {
    // A lost connection passes through unchanged so it is not reported as a missing right; only a
    // refused statement becomes an Error.
    if (e.connectionLost()) throw;
    throw Error(QStringLiteral("O usuário não pode ler a loja (tabela company): ") + databaseErrorText(e));
  }
}

// Probes reading first and marking second; the first failure throws and the later probe is not
// run.
void OrderDatabase::checkOrderRights(qint32 storeId) {
  try {
    m_connection.select(sql::ordersProbeStatement(storeId), {});
  } catch (const MysqlError& e) {
    if (e.connectionLost()) throw;
    throw Error(QStringLiteral("O usuário não pode ler os pedidos (tabelas orders, company, users_company, "
                               "users_client): ") +
                databaseErrorText(e));
  }
  try {
    m_connection.execute(QString::fromLatin1(sql::kMarkPrintedProbeStatement), {});
  } catch (const MysqlError& e) {
    if (e.connectionLost()) throw;
    throw Error(
        QStringLiteral("O usuário não pode marcar os pedidos como impressos (UPDATE na tabela orders): ") +
        databaseErrorText(e));
  }
}

std::optional<QString> OrderDatabase::ordersPlanWarning(qint32 storeId) {
  MysqlResultSet plan;
  try {
    plan = m_connection.select(sql::ordersPlanStatement(storeId));
  } catch (const std::exception&) {
    // Only advice: a server or proxy that will not explain a statement fails nothing. A lost
    // connection is found again by the statements that matter.
    return std::nullopt;
  }
  const std::optional<qint64> rows = wholeOrdersTableRows(plan);
  if (!rows) return std::nullopt;
  return wholeOrdersTableText(*rows);
}

// Opens the query on first use and reopens it when it is closed; locate() then searches its rows
// for the id, and an unknown id gives an empty name. With no store id source, the statement is
// built for store 0.
QString OrderDatabase::lookup(std::unique_ptr<MysqlQuery>& query, Statement statement, const QString& id) {
  // The store id in force at the first use stays with the query, also when it is opened again.
  if (!query) query = openQuery(statement(m_storeId ? m_storeId() : 0));
  if (!query->isOpen()) query->open();
  if (!query->locate(QStringLiteral("id"), id)) return {};
  return query->text(QStringLiteral("name"));
}

QString OrderDatabase::additionalCategoryName(const QString& id) {
  return lookup(m_additionalCategories, &sql::additionalCategoryLookupStatement, id);
}

QString OrderDatabase::categoryName(const QString& id) {
  return lookup(m_categories, &sql::categoryLookupStatement, id);
}

}  // namespace impresso
