#pragma once
// What an order row gives the dispatch cycle before anything prints: the slots its receipts go
// to, a receipt text within the bounds the cycle sends, and the order's line in the log.
#include <QString>
#include <QStringList>
#include <vector>

#include "orders/order_row.h"
#include "settings/print_settings.h"

namespace impresso {

struct ReceiptTarget {
  PrinterSlot slot;
  bool summary;
};

// A table order goes to the totem printer alone when it is set; every other order to the first
// and then the second slot, each when set.
std::vector<ReceiptTarget> receiptTargets(const PrintSettings& settings, const OrderRow& row);

// The receipt text of the composed lines; throws Error when it is over the bounds the cycle sends.
QString boundedReceiptText(const QStringList& lines);

// The customer of an order, read from its own order data, never another's; empty when unreadable.
QString customerOf(const OrderRow& row);

// The line the log gets for a printed order.
QString printedOrderLine(const OrderRow& row, const QString& customer);

}  // namespace impresso
