#include "orders/order_database.h"

#include "orders/order_statements.h"

namespace impresso {

OrderDatabase::OrderDatabase(StoreIdSource storeId) : m_storeId(std::move(storeId)) {
  m_connection.setRecoveryHandler(recoveryHandler());
}

OrderDatabase::~OrderDatabase() = default;

RecoveryHandler OrderDatabase::recoveryHandler() {
  return [this](const MysqlError& error) { return recoverConnection(error); };
}

RecoveryAction OrderDatabase::recoverConnection(const MysqlError&) { return RecoveryAction::Retry; }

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
