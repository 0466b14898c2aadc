#pragma once
// The dispatch cycle: one pass over the store's accepted, unprinted orders. Each order's receipts
// are composed and printed on the slots it goes to, a line is written to the log and the order is
// marked printed. An order whose handling fails stays unmarked and is logged once; a lost
// connection ends the cycle.
#include <QDateTime>
#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

#include "settings/print_settings.h"

namespace impresso {

struct Order;
class OrderDatabase;
class OrderRow;

class DispatchCycle {
 public:
  using LogSink = std::function<void(const QString& line)>;
  // Prints (or previews) one composed receipt on one slot; throws when it could not.
  using PrintReceipt =
      std::function<void(bool preview, const QString& receipt, int paperWidth, PrinterSlot slot)>;
  using Clock = std::function<QDateTime()>;

  // The database and the settings are borrowed; the settings are read at every run.
  DispatchCycle(OrderDatabase& database, const PrintSettings& settings, PrintReceipt printReceipt);

  // One pass on the calling (worker) thread; its log lines go to logSink. Throws when the orders
  // cannot be read or the connection is lost; the failure is logged once.
  void run(const LogSink& logSink, int paperWidth);
  // The clock of the time stamps (tests fix it); empty: the system clock.
  void setClock(Clock clock) { m_clock = std::move(clock); }

 private:
  // The row's order, composed into lines and printed on each of its slots, then logged and marked.
  // currentOrder is the composer's slot for the order it read last.
  void handleOrder(const OrderRow& row, QStringList& lines, std::unique_ptr<Order>& currentOrder,
                   int paperWidth);
  void reportOrderFailure(const QString& id, const QString& code, const QString& error);
  // Writes one line to the current run's log sink, with a time stamp in front (none on a blank line).
  void writeLog(const QString& text);

  OrderDatabase& m_database;
  const PrintSettings& m_settings;
  PrintReceipt m_printReceipt;
  LogSink m_logSink;
  Clock m_clock;
  // Failures already written to the log, so that a failing order or cycle is reported once and
  // not again at every tick.
  QHash<QString, QSet<QString>> m_reportedOrderFailures;  // order id -> errors already logged
  QString m_reportedCycleError;
};

}  // namespace impresso
