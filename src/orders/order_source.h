#pragma once
// Where the dispatch cycle's orders come from and where it records that one was printed: the
// platform's database in the program (OrderDatabase), rows held in memory in tests.
#include <QString>
#include <memory>

#include "orders/order_row.h"

namespace impresso {

// The waiting orders of one reading, one row at a time.
class OrderRows : public OrderRow {
 public:
  // True once every row has been read (at once for none).
  virtual bool atEnd() const = 0;
  virtual void next() = 0;
};

class OrderSource : public CategoryNames {
 public:
  // The store's accepted orders that are not printed yet, positioned on the first, in the
  // columns of the orders statement.
  virtual std::unique_ptr<OrderRows> waitingOrders(qint32 storeId) = 0;
  // The receipt statement: the receipt text in, the text its one row returns out.
  virtual QString receiptStatementText(const QString& text) = 0;
  // Marks the order printed, and accepted too when accept. The id passes checkOrderId().
  virtual void markPrinted(const QString& orderId, bool accept) = 0;
  // The same, only while the order is still accepted and unprinted (a person's decision, taken
  // maybe long after the order was read); false when it no longer was.
  virtual bool markPrintedIfWaiting(const QString& orderId, bool accept) = 0;
};

// Throws Error unless the id is the decimal integer text of an order id, so that no text can
// change a statement it goes into.
void checkOrderId(const QString& orderId);

}  // namespace impresso
