#include "service/dispatch_cycle.h"

#include <vector>

#include "common/error.h"
#include "common/text.h"
#include "db/mysql_error.h"
#include "db/mysql_library.h"
#include "db/mysql_query.h"
#include "orders/order.h"
#include "orders/order_database.h"
#include "orders/order_statements.h"
#include "platform/regional_settings.h"
#include "receipt/receipt_composer.h"
#include "settings/print_settings.h"

namespace impresso {

namespace {

// A slot whose printer name is empty or blank is idle.
bool isConfigured(const QString& printer) { return !trimControl(printer).isEmpty(); }

// The customer of an order that no slot composed: read from its own order data, never another's.
QString customerOf(const OrderRow& row) {
  try {
    return Order::fromJson(row.text(QStringLiteral("order_data")))->customerName;
  } catch (const std::exception&) {
    return {};
  }
}

struct Target {
  PrinterSlot slot;
  bool summary;
};

// A table order goes to the totem printer alone when it is set; every other order to the first
// and then the second slot, each when set.
std::vector<Target> targetsOf(const PrintSettings& settings, const OrderRow& row) {
  const bool toTotem = isConfigured(settings.printer(PrinterSlot::Totem).printer) &&
                       !row.text(QStringLiteral("delivery_table")).isEmpty();
  std::vector<Target> targets;
  auto add = [&](PrinterSlot slot) {
    const PrinterSettings& printer = settings.printer(slot);
    if (isConfigured(printer.printer)) targets.push_back({slot, printer.summary});
  };
  if (toTotem) {
    add(PrinterSlot::Totem);
  } else {
    add(PrinterSlot::First);
    add(PrinterSlot::Second);
  }
  return targets;
}

bool isConnectionLost(const std::exception& e) {
  const auto* mysql = dynamic_cast<const MysqlError*>(&e);
  return mysql && mysql->connectionLost();
}

}  // namespace

DispatchCycle::DispatchCycle(OrderDatabase& database, const PrintSettings& settings,
                             PrintReceipt printReceipt)
    : m_database(database), m_settings(settings), m_printReceipt(std::move(printReceipt)) {}

void DispatchCycle::run(const LogSink& logSink, int paperWidth) {
  m_logSink = logSink;
  const MysqlThreadScope mysqlThread;  // the cycle runs on a worker of its own
  QStringList lines;
  std::unique_ptr<Order> currentOrder;
  try {
    std::unique_ptr<MysqlQuery> query = m_database.openQuery(sql::ordersStatement(m_settings.storeId));
    QSet<QString> seen;
    while (!query->eof()) {
      seen.insert(query->text(QStringLiteral("id")));
      handleOrder(*query, lines, currentOrder, paperWidth);
      query->next();
    }
    query->close();
    // Orders that left the selection (printed, cancelled) may be reported again if they return.
    for (auto it = m_reportedOrderFailures.begin(); it != m_reportedOrderFailures.end();)
      it = seen.contains(it.key()) ? std::next(it) : m_reportedOrderFailures.erase(it);
    m_reportedCycleError.clear();
  } catch (const std::exception& e) {
    // The connection failed for the whole cycle: say so once, then let the caller drop it.
    const QString error = errorText(e);
    if (error != m_reportedCycleError) {
      m_reportedCycleError = error;
      writeLog(QStringLiteral("Falha ao buscar os pedidos: ") + error);
    }
    throw;
  }
}

void DispatchCycle::handleOrder(const OrderRow& row, QStringList& lines, std::unique_ptr<Order>& currentOrder,
                                int paperWidth) {
  const QString id = row.text(QStringLiteral("id"));
  const QString code = row.text(QStringLiteral("code"));
  const std::vector<Target> targets = targetsOf(m_settings, row);

  try {
    for (const Target& target : targets) {
      lines.clear();
      ReceiptComposer composer(row, lines, paperWidth, m_settings, m_database, currentOrder);
      composer.compose(target.summary);
      m_printReceipt(m_settings.printMode != 1, receiptText(lines), paperWidth, target.slot);
    }
  } catch (const std::exception& e) {
    // A lost connection ends the cycle; any other failure leaves this order unmarked for the next
    // cycle while the others go on.
    if (isConnectionLost(e)) throw;
    reportOrderFailure(id, code, errorText(e));
    return;
  }

  const QString customer =
      targets.empty() ? customerOf(row) : (currentOrder ? currentOrder->customerName : QString());
  const QString created = regionalSettings().formatDateTime(QStringLiteral("dd/mm/yyyy\" às \"hh:mm"),
                                                            row.dateTime(QStringLiteral("date_created")));
  writeLog(code + QStringLiteral(" - ") + customer + QStringLiteral(" WhatsApp: ") +
           row.text(QStringLiteral("whatsapp")) + QStringLiteral(" - : ") + created);
  m_database.execute(sql::markPrintedStatement(m_settings.autoAccept, id));
  m_reportedOrderFailures.remove(id);
}

void DispatchCycle::reportOrderFailure(const QString& id, const QString& code, const QString& error) {
  QSet<QString>& reported = m_reportedOrderFailures[id];
  if (reported.contains(error)) return;
  reported.insert(error);
  writeLog(QStringLiteral("Pedido ") + code + QStringLiteral(" não impresso: ") + error);
}

void DispatchCycle::writeLog(const QString& text) {
  if (!m_logSink) return;
  if (trimControl(text).isEmpty()) {
    m_logSink(text);
    return;
  }
  const QDateTime now = m_clock ? m_clock() : QDateTime::currentDateTime();
  m_logSink(regionalSettings().formatDateTime(QStringLiteral("dd-mm-yy hh:mm:ss\" - \""), now) + text);
}

}  // namespace impresso
