#pragma once
// The platform's remote order database: the connection, the queries run on it, the category
// lookups and the recovery of a lost connection.
#include <QString>
#include <functional>
#include <memory>
#include <optional>

#include "db/mysql_connection.h"
#include "db/mysql_query.h"
#include "orders/order_source.h"
#include "settings/connection_settings.h"

namespace impresso {

// The rows a plan of the orders statement (ordersPlanStatement) reads from `orders` when it reads
// the whole table (a scan of the table or of a whole index) for want of an index it could use, as
// the server estimates them. None when the plan reaches the store's orders by an index, or names
// no read of `orders`, and none when the server chose the scan over an index it could have used:
// then the table is small enough that the index would not pay, and asking for one is no advice.
std::optional<qint64> wholeOrdersTableRows(const MysqlResultSet& plan);

// Said where a technician sees it: what the orders statement costs the platform at each cycle
// when it reads the whole orders table, and what to ask the platform for.
QString wholeOrdersTableText(qint64 rows);

class OrderDatabase final : public OrderSource {
 public:
  // Where the lookups take the store id from; read when each lookup is first used.
  using StoreIdSource = std::function<qint32()>;

  // The connection stays closed until connect(); the recovery handler is installed from the start.
  explicit OrderDatabase(StoreIdSource storeId);
  ~OrderDatabase() override;
  OrderDatabase(const OrderDatabase&) = delete;
  OrderDatabase& operator=(const OrderDatabase&) = delete;

  // Closes the connection (and every query on it, the cached lookups included), installs the
  // recovery handler when recover is true and removes it otherwise, and opens the connection
  // with the connection record's user, password, database, server and port. Throws MysqlError
  // with the server's message when the connection cannot be made; it then stays closed.
  void connect(bool recover, const ConnectionSettings& settings);
  bool isConnected() const { return m_connection.isOpen(); }

  // A query open on the statement text, positioned on its first row; the caller owns it.
  std::unique_ptr<MysqlQuery> openQuery(const QString& sql);
  // Direct execution of a statement without parameters; returns the count of rows changed.
  quint64 execute(const QString& sql);

  // The receipt's one-row data set: the text bound to the receipt statement, returned in the
  // column "comprovante" unchanged. The statement stays prepared on the connection (one round
  // trip per receipt instead of two) until the connection closes, reconnects or recovers.
  std::unique_ptr<MysqlQuery> receiptQuery(const QString& text);
  QString fetchReceiptText(const QString& text);

  // The order source of the dispatch cycle, on this connection.
  std::unique_ptr<OrderRows> waitingOrders(qint32 storeId) override;
  QString receiptStatementText(const QString& text) override { return fetchReceiptText(text); }
  void markPrinted(const QString& orderId, bool accept) override;
  bool markPrintedIfWaiting(const QString& orderId, bool accept) override;

  // Names from the store's category tables, "" for an unknown id (letter case ignored).
  QString additionalCategoryName(const QString& id) override;
  QString categoryName(const QString& id) override;

  // The name of the store in `company`, none when the platform has no such store.
  std::optional<QString> storeName(qint32 storeId);
  // Runs the orders statement wanting no row and the marking statement touching no row; throws
  // Error naming, in Portuguese, what the user may not do.
  void checkOrderRights(qint32 storeId);
  // wholeOrdersTableText() when the server's plan of the store's orders statement reads the
  // whole orders table; none when it does not, and none when the server will not explain the
  // statement (that costs the store nothing).
  std::optional<QString> ordersPlanWarning(qint32 storeId);

  // Recovery handler of the connection: always retry.
  RecoveryAction recoverConnection(const MysqlError& error);

  MysqlConnection& connection() { return m_connection; }

 private:
  using Statement = QString (*)(qint32);
  QString lookup(std::unique_ptr<MysqlQuery>& query, Statement statement, const QString& id);
  RecoveryHandler recoveryHandler();

  StoreIdSource m_storeId;
  MysqlConnection m_connection;
  // Declared after the connection so that they go first.
  std::unique_ptr<MysqlQuery> m_additionalCategories;  // item_additional_category of the store
  std::unique_ptr<MysqlQuery> m_categories;            // category of the store
};

}  // namespace impresso
