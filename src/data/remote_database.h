#pragma once
// The platform's remote order database: the connection, the queries run on it, the category
// lookups and the recovery of a lost connection.
#include <QString>
#include <functional>
#include <memory>

#include "data/mysql_connection.h"
#include "data/mysql_query.h"
#include "data/order_row.h"
#include "entities/conn.h"

namespace impresso {

class RemoteDatabase final : public CategoryNames {
 public:
  // Where the lookups take the store id from; read when each lookup is first used.
  using StoreIdSource = std::function<qint32()>;

  // The connection stays closed until Connect; the recovery handler is installed from the start.
  explicit RemoteDatabase(StoreIdSource storeId);
  ~RemoteDatabase() override;
  RemoteDatabase(const RemoteDatabase&) = delete;
  RemoteDatabase& operator=(const RemoteDatabase&) = delete;

  // Closes the connection (and every query on it, the cached lookups included), installs the
  // recovery handler when Reconnect is true and removes it otherwise, and opens the connection
  // with the connection record's user, password, database, server and port. Throws MysqlError
  // with the server's message when the connection cannot be made; it then stays closed.
  void Connect(bool Reconnect, const TConn& conn);
  bool Connected() const { return conexao_.isOpen(); }

  // A query open on the statement text, positioned on its first row; the caller owns it.
  std::unique_ptr<MysqlQuery> CreateNewQuery(const QString& sql);
  // Direct execution of a statement without parameters; returns the count of rows changed.
  quint64 ExecSQL(const QString& sql);

  // The receipt's one-row data set: the text bound to the receipt statement, returned in the
  // column "comprovante" unchanged. The statement stays prepared on the connection (one round
  // trip per receipt instead of two) until the connection closes, reconnects or recovers.
  std::unique_ptr<MysqlQuery> ReceiptQuery(const QString& text);
  QString ReceiptText(const QString& text);

  // Names from the store's category tables, "" for an unknown id (letter case ignored).
  QString GetAdditionalCategoryName(const QString& id) override;
  QString GetCategoryName(const QString& id) override;

  // Recovery handler of the connection: always retry.
  RecoveryAction ConnectionRecover(const MysqlError& error);

  MysqlConnection& conexao() { return conexao_; }

 private:
  using Statement = QString (*)(qint32);
  QString lookup(std::unique_ptr<MysqlQuery>& query, Statement statement, const QString& id);
  RecoveryHandler recoveryHandler();

  StoreIdSource storeId_;
  MysqlConnection conexao_;
  // Declared after the connection so that they go first.
  std::unique_ptr<MysqlQuery> QryCategory;    // item_additional_category of the store
  std::unique_ptr<MysqlQuery> QryCategoryId;  // category of the store
};

}  // namespace impresso
