#pragma once
// An order source held in memory, for tests of the dispatch cycle's decisions: waiting orders are
// rows of the orders statement's columns, a marked order leaves the selection as on the server,
// and each call can be made to fail (a lost connection, a refused statement) through its hook.
// No SQL is involved: tests that prove the statements run on the private MariaDB.
#include <QHash>
#include <QString>
#include <QStringList>
#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "db/mysql_error.h"
#include "orders/category_table.h"
#include "orders/order_source.h"
#include "orders/recorded_order_row.h"

namespace testsupport {

class FakeOrderSource final : public impresso::OrderSource {
 public:
  struct WaitingOrder {
    QString id;
    impresso::RecordedOrderRow row;
  };

  // The failures the server gives: a lost connection ends the cycle, a refused statement is the
  // one call's.
  static impresso::MysqlError lostConnection() {
    return impresso::MysqlError(2013, QStringLiteral("Lost connection to server during query"));
  }
  static impresso::MysqlError refusedStatement(const QString& message) {
    return impresso::MysqlError(1644, message);
  }

  // Adds a waiting order with the given id, code 1000 + id, a delivery picked up at the counter
  // and a created date; columns may be set further on the returned row.
  impresso::RecordedOrderRow& add(int id, const QString& orderData) {
    WaitingOrder order{QString::number(id), {}};
    order.row.set(QStringLiteral("id"), QByteArray::number(id));
    order.row.set(QStringLiteral("code"), QByteArray::number(1000 + id));
    order.row.set(QStringLiteral("name"), "Pizzaria Boa");
    order.row.set(QStringLiteral("date_created"), "2025-01-12 14:25:00");
    order.row.set(QStringLiteral("delivery_type"), "1");
    order.row.set(QStringLiteral("whatsapp"), "987");
    order.row.set(QStringLiteral("order_data"), orderData.toUtf8());
    waiting.push_back(std::move(order));
    return waiting.back().row;
  }
  bool isMarked(int id) const { return marked.contains(QString::number(id)); }

  // The selection; marked orders leave it.
  std::vector<WaitingOrder> waiting;
  impresso::CategoryTable categories;
  // Marked order ids, each once, and whether the marking accepted them.
  QHash<QString, bool> marked;
  // What each call was asked, in order.
  QStringList markings;
  QStringList statementTexts;

  // Run before each call; throwing fails it.
  std::function<void()> beforeFetch;
  std::function<void(const QString& id)> beforeLookup;
  std::function<void(const QString& text)> beforeStatement;
  std::function<void(const QString& orderId)> beforeMark;

  std::unique_ptr<impresso::OrderRows> waitingOrders(qint32) override {
    if (beforeFetch) beforeFetch();
    return std::make_unique<Rows>(waiting);
  }
  QString receiptStatementText(const QString& text) override {
    if (beforeStatement) beforeStatement(text);
    statementTexts << text;
    return text;
  }
  void markPrinted(const QString& orderId, bool accept) override {
    impresso::checkOrderId(orderId);
    if (beforeMark) beforeMark(orderId);
    markings << orderId;
    marked.insert(orderId, accept);
    std::erase_if(waiting, [&](const WaitingOrder& o) { return o.id == orderId; });
  }
  bool markPrintedIfWaiting(const QString& orderId, bool accept) override {
    const bool waits =
        std::any_of(waiting.begin(), waiting.end(), [&](const WaitingOrder& o) { return o.id == orderId; });
    if (waits) markPrinted(orderId, accept);
    return waits;
  }
  QString categoryName(const QString& id) override {
    if (beforeLookup) beforeLookup(id);
    return categories.categoryName(id);
  }
  QString additionalCategoryName(const QString& id) override {
    if (beforeLookup) beforeLookup(id);
    return categories.additionalCategoryName(id);
  }

 private:
  // A snapshot of the selection, as a result set is.
  class Rows final : public impresso::OrderRows {
   public:
    explicit Rows(std::vector<WaitingOrder> orders) : m_orders(std::move(orders)) {}
    bool atEnd() const override { return m_next >= m_orders.size(); }
    void next() override { ++m_next; }
    QString text(const QString& column) const override { return row().text(column); }
    qint64 integer(const QString& column) const override { return row().integer(column); }
    double number(const QString& column) const override { return row().number(column); }
    QDateTime dateTime(const QString& column) const override { return row().dateTime(column); }

   private:
    const impresso::RecordedOrderRow& row() const { return m_orders.at(m_next).row; }
    std::vector<WaitingOrder> m_orders;
    std::size_t m_next = 0;
  };
};

}  // namespace testsupport
