/*
 * Wraps one MySQL connection to the order database, plus the category name lookups. The
 * constructor installs a recovery handler that always asks for a retry; Connect closes the
 * connection, keeps or drops that handler, and reopens with the connection record's settings.
 * Receipt text goes through a statement kept prepared on the connection. Each category table has
 * one cached query, created on first use and reopened when a reconnect closed it.
 */
#include "data/remote_database.h"

#include "data/sql_statements.h"

namespace impresso {

RemoteDatabase::RemoteDatabase(StoreIdSource storeId) : storeId_(std::move(storeId)) {
  conexao_.setRecoveryHandler(recoveryHandler());
}

RemoteDatabase::~RemoteDatabase() = default;

RecoveryHandler RemoteDatabase::recoveryHandler() {
  // The handler captures this; it lives in conexao_, a member, so it ends with the object.
  return [this](const MysqlError& error) { return ConnectionRecover(error); };
}

RecoveryAction RemoteDatabase::ConnectionRecover(const MysqlError&) { return RecoveryAction::Retry; }

void RemoteDatabase::Connect(bool Reconnect, const TConn& conn) {
  conexao_.close();
  conexao_.setRecoveryHandler(Reconnect ? recoveryHandler() : RecoveryHandler());
  MysqlSettings settings;
  settings.username = conn.username();
  settings.password = conn.password();
  settings.database = conn.database();
  settings.server = conn.servername();
  settings.port = conn.port();
  conexao_.setSettings(settings);
  conexao_.open();
}

std::unique_ptr<MysqlQuery> RemoteDatabase::CreateNewQuery(const QString& sql) { return conexao_.openQuery(sql); }

quint64 RemoteDatabase::ExecSQL(const QString& sql) { return conexao_.execute(sql); }

std::unique_ptr<MysqlQuery> RemoteDatabase::ReceiptQuery(const QString& text) {
  // Run for every receipt: kept prepared on the connection, which saves a round trip each time.
  auto query = std::make_unique<MysqlQuery>(conexao_, QString::fromLatin1(sql::kReceiptStatement),
                                            std::vector<MysqlParam>{MysqlParam(text)});
  // Keeping the statement must come before open so the prepared form stays on the connection after
  // the query is destroyed.
  query->keepStatement();
  query->open();
  return query;
}

QString RemoteDatabase::ReceiptText(const QString& text) {
  return ReceiptQuery(text)->text(QStringLiteral("comprovante"));
}

QString RemoteDatabase::lookup(std::unique_ptr<MysqlQuery>& query, Statement statement, const QString& id) {
  // The store id in force at the first use stays with the query, also when it is opened again.
  if (!query) query = CreateNewQuery(statement(storeId_ ? storeId_() : 0));
  // A query closed by Connect is reopened here with its original statement text and store id.
  if (!query->isOpen()) query->open();
  if (!query->locate(QStringLiteral("id"), id)) return {};
  return query->text(QStringLiteral("name"));
}

QString RemoteDatabase::GetAdditionalCategoryName(const QString& id) {
  return lookup(QryCategory, &sql::additionalCategoryLookupStatement, id);
}

QString RemoteDatabase::GetCategoryName(const QString& id) {
  return lookup(QryCategoryId, &sql::categoryLookupStatement, id);
}

}  // namespace impresso
