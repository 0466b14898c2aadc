#include "service/dispatch_cycle.h"

#include <algorithm>

#include "common/bold_markup.h"
#include "common/error.h"
#include "common/stop_request.h"
#include "common/text.h"
#include "common/work_progress.h"
#include "db/mysql_error.h"
#include "orders/order.h"
#include "orders/order_source.h"
#include "platform/regional_settings.h"
#include "printing/cups_jobs.h"
#include "receipt/receipt_composer.h"
#include "service/copy_transitions.h"
#include "service/cycle_failures.h"
#include "service/dispatch_texts.h"
#include "service/log_line.h"
#include "service/order_receipts.h"
#include "service/receipt_printer.h"
#include "settings/print_settings.h"

namespace impresso {

namespace {

// Old journal entries are looked at for pruning at most this often.
constexpr qint64 kPruneEverySecs = 3600;

}  // namespace

DispatchCycle::DispatchCycle(OrderSource& source, const PrintSettings& settings)
    : m_source(source), m_settings(settings) {}

void DispatchCycle::setOrigin(const QString& database, const QString& serverAddress) {
  m_origin = database;
  m_serverAddress = serverAddress;
}

QString DispatchCycle::journalKey(const QString& orderId) const {
  return PrintJournal::entryKey(
      m_origin.isEmpty() ? QString() : m_origin + QLatin1Char('#') + QString::number(m_settings.storeId),
      orderId);
}

void DispatchCycle::run(const LogSink& logSink, int paperWidth) {
  if (!m_printer || !m_journal) throw Error(QStringLiteral("O ciclo de impressão não foi configurado"));
  m_logSink = logSink;
  QStringList pendingLog;
  QList<std::pair<QString, QString>> reprints;
  QList<Request> requests;
  {
    std::lock_guard lock(m_requestsMutex);
    pendingLog = std::exchange(m_pendingLog, {});
    reprints = std::exchange(m_reprints, {});
    requests = std::exchange(m_requests, {});
  }
  m_currentOrder.clear();
  for (const QString& line : pendingLog) writeLog(line);
  if (!std::exchange(m_heldOrdersSaid, true)) sayHeldOrders();
  m_ordersWaiting.reset();
  m_printerPaused.clear();
  m_printer->pollOutcomes();
  for (const auto& [orderId, code] : reprints) reprint(orderId, code, paperWidth);
  pruneJournal();

  try {
    for (const Request& request : requests) handleRequest(request);
    m_currentOrder.clear();
    m_markedInRun = 0;
    std::unique_ptr<OrderRows> rows = m_source.waitingOrders(m_settings.storeId);
    QSet<QString> seen;
    std::vector<PendingOrder> submitted;
    bool stopped = false;
    while (!rows->atEnd()) {
      // Asked to stop: the next orders wait for the next start; those in hand are followed up.
      if ((stopped = stopRequested())) break;
      seen.insert(journalKey(rows->text(QStringLiteral("id"))));
      if (std::optional<PendingOrder> waiting = handleOrder(*rows, paperWidth))
        submitted.push_back(std::move(*waiting));
      m_currentOrder.clear();
      reportProgress();
      rows->next();
    }
    rows.reset();
    // Jobs often finish while the cycle goes through the later orders: their orders are marked
    // now rather than a tick later.
    m_jobsWaiting = false;
    if (!submitted.empty()) m_printer->pollOutcomes();
    for (const PendingOrder& order : submitted) {
      m_jobsWaiting |= followUp(order, paperWidth);
      reportProgress();
    }
    // Orders not yet seen in a stopped cycle have not left the list.
    if (stopped) throw StoppedError();
    settleOrdersGone(seen);
    // Orders that left the selection (printed, cancelled) are forgotten: they may be reported
    // again if they return.
    m_orders.removeIf([&](auto it) { return !seen.contains(it.key()); });
    m_ordersWaiting = int(seen.size()) - m_markedInRun;
    m_reportedCycleError.clear();
  } catch (const std::exception& e) {
    // A stop is no failure; a silent print server is said by the service's state, once.
    if (isStopped(e) || stopRequested() || isSpoolerUnreachable(e)) throw;
    // The connection failed for the whole cycle: say once what failed, then let the caller drop it.
    const QString line = QStringLiteral("Falha ao %1: %2").arg(stepText(), errorText(e));
    if (line != m_reportedCycleError) {
      m_reportedCycleError = line;
      writeLog(line);
    }
    throw;
  }
}

std::optional<DispatchCycle::PendingOrder> DispatchCycle::handleOrder(const OrderRow& row, int paperWidth) {
  PendingOrder order;
  order.id = row.text(QStringLiteral("id"));
  order.code = row.text(QStringLiteral("code"));
  order.key = journalKey(order.id);
  const bool previewed = beginOrder(order.key, order.code).previewed;
  try {
    // Checked first: an id the marking cannot take fails the order before anything prints.
    checkOrderId(order.id);
    order.targets = receiptTargets(m_settings, row);
    if (previewed || order.targets.empty()) {
      order.logLine = printedOrderLine(row, customerOf(row));
      finish(order);
    } else if (!m_settings.printDirectly) {
      previewOrder(row, order, paperWidth);
    } else {
      recogniseOrder(row, order.key, order.code);
      const std::optional<QString> customer = planCopies(row, order, paperWidth);
      order.logLine = printedOrderLine(row, customer ? *customer : customerOf(row));
      const Progress progress = advance(order, paperWidth);
      settle(order, progress);
      if (progress.submitted && progress.pending) return order;
    }
  } catch (const std::exception& e) {
    // A lost connection ends the cycle; any other failure is the order's own, logged once, and
    // leaves it for the next cycle while the others go on.
    if (endsCycle(e)) throw;
    reportOrderFailure(order,
                       QStringLiteral("Pedido %1 não impresso: %2").arg(order.code, orderFailureText(e)));
  }
  return std::nullopt;
}

bool DispatchCycle::followUp(const PendingOrder& order, int paperWidth) {
  beginOrder(order.key, order.code);
  try {
    const Progress progress = advance(order, paperWidth);
    settle(order, progress);
    return progress.pending;
  } catch (const std::exception& e) {
    if (endsCycle(e)) throw;
    reportOrderFailure(order, QStringLiteral("Pedido %1 não impresso: %2").arg(order.code, errorText(e)));
    return false;
  }
}

void DispatchCycle::recogniseOrder(const OrderRow& row, const QString& key, const QString& code) {
  const OrderIdentity identity{m_origin, code, row.text(QStringLiteral("date_created")), m_serverAddress};
  switch (m_journal->recognise(key, row.text(QStringLiteral("id")), identity)) {
    case PrintJournal::Match::Unknown:
      break;
    case PrintJournal::Match::Other:
      // The id was given to another order (a restored database): this one is new.
      m_journal->restart(key, identity);
      m_orders[key] = OrderRecord();
      break;
    case PrintJournal::Match::Same: {
      const std::optional<JournalOrder> known = m_journal->order(key);
      if (known && known->marked.isValid()) {
        // Marked printed, and back unprinted: the platform asks for it again.
        m_journal->restart(key, identity);
        m_orders[key] = OrderRecord();
        writeLog(QStringLiteral("Pedido %1: impressão pedida novamente pela plataforma").arg(code));
      }
      break;
    }
  }
}

QString DispatchCycle::composedReceipt(const OrderRow& row, const Order& order, const Target& target,
                                       int paperWidth) {
  beginStep(Step::Lookup);
  return boundedReceiptText(
      composeReceipt(row, order, ReceiptOptions::of(m_settings, paperWidth, target.summary), m_source));
}

void DispatchCycle::previewOrder(const OrderRow& row, PendingOrder& order, int paperWidth) {
  const std::unique_ptr<Order> read = Order::fromJson(row.text(QStringLiteral("order_data")));
  // Every receipt is composed (and bounded) before the first one is shown.
  QStringList receipts;
  for (const Target& target : order.targets) receipts << composedReceipt(row, *read, target, paperWidth);
  for (std::size_t i = 0; i < order.targets.size(); ++i)
    m_printer->preview(previewedText(receipts[qsizetype(i)]), paperWidth, order.targets[i].slot);
  // Previewed once: a marking that fails is tried again without showing the receipts again.
  m_orders[order.key].previewed = true;
  order.logLine = printedOrderLine(row, read->customerName);
  finish(order);
}

std::optional<QString> DispatchCycle::planCopies(const OrderRow& row, const PendingOrder& order,
                                                 int paperWidth) {
  const std::vector<JournalCopy> planned = m_journal->copies(order.key);
  std::unique_ptr<Order> read;  // read once, when a receipt is to be composed
  // Every receipt is composed (and bounded) before the first one is planned.
  struct Planned {
    PrinterSlot slot;
    QList<int> missing;
    QString receipt;
  };
  std::vector<Planned> receipts;
  for (const Target& target : order.targets) {
    const int copies = m_settings.printer(target.slot).copies;
    auto isPlanned = [&](int copy) {
      return std::any_of(planned.begin(), planned.end(),
                         [&](const JournalCopy& c) { return c.slot == target.slot && c.copy == copy; });
    };
    QList<int> missing;
    for (int copy = 1; copy <= copies; ++copy)
      if (!isPlanned(copy)) missing << copy;
    // A slot started again (the order asked for again, or its id given to another order) keeps
    // its copies but not its receipt: composed anew from the order as the platform holds it now.
    const bool withoutReceipt = std::any_of(planned.begin(), planned.end(), [&](const JournalCopy& c) {
      return c.slot == target.slot && c.copy <= copies && c.receipt.isEmpty();
    });
    if (missing.isEmpty() && !withoutReceipt) continue;
    if (!read) read = Order::fromJson(row.text(QStringLiteral("order_data")));
    receipts.push_back({target.slot, missing, composedReceipt(row, *read, target, paperWidth)});
  }
  OrderRecord& record = m_orders[order.key];
  const OrderIdentity identity{m_origin, order.code, row.text(QStringLiteral("date_created")),
                               m_serverAddress};
  for (const Planned& planning : receipts) {
    m_journal->plan(order.key, planning.slot, m_settings.printer(planning.slot).copies, planning.receipt,
                    identity);
    // Planned just now: no job can exist for them yet, unless an earlier run's journal was lost.
    if (!m_journal->isFresh())
      for (int copy : planning.missing) record.notInSpooler.insert({planning.slot, copy});
  }
  if (!read) return std::nullopt;
  return read->customerName;
}

DispatchCycle::Progress DispatchCycle::advance(const PendingOrder& order, int paperWidth) {
  std::vector<JournalCopy> all = m_journal->copies(order.key);
  Progress progress;
  for (const Target& target : order.targets) {
    const int needed = m_settings.printer(target.slot).copies;
    std::vector<JournalCopy*> copies;
    for (JournalCopy& c : all)
      if (c.slot == target.slot && c.copy <= needed) copies.push_back(&c);
    try {
      progress.submitted |= advanceSlot(order, target.slot, copies, paperWidth);
      progress.pending |= std::any_of(copies.begin(), copies.end(), [&](const JournalCopy* c) {
        return c->state == JournalState::Submitted &&
               !m_printerPaused.value(c->printer.isEmpty() ? m_settings.printer(target.slot).printer
                                                           : c->printer);
      });
    } catch (const std::exception& e) {
      // This slot waits for the next cycle; the order's other slots go on. A lost connection ends
      // the cycle.
      if (endsCycle(e)) throw;
      reportOrderFailure(order, QStringLiteral("Pedido %1 não impresso: %2").arg(order.code, errorText(e)));
    }
    const int completed = int(std::count_if(copies.begin(), copies.end(), [](const JournalCopy* c) {
      return c->state == JournalState::Completed;
    }));
    if (completed < needed) progress.printed = false;
  }
  return progress;
}

void DispatchCycle::settle(const PendingOrder& order, const Progress& progress) {
  if (progress.printed) finish(order, true);
}

void DispatchCycle::finish(const PendingOrder& order, bool journaled) {
  OrderRecord& record = m_orders[order.key];
  if (!record.logged) {
    writeLog(order.logLine);
    if (m_printedHandler) m_printedHandler(order.id, order.code);
    if (!record.reportedFailures.isEmpty())
      writeLog(QStringLiteral("Pedido %1 impresso após falha anterior").arg(order.code));
    record.logged = true;
  }
  try {
    beginStep(Step::Marking);
    m_source.markPrinted(order.id, m_settings.receiveAutomatically);
  } catch (const std::exception& e) {
    // The receipts are out: they are not printed again while the marking is retried.
    if (endsCycle(e)) throw;
    reportOrderFailure(order, QStringLiteral("Pedido %1 impresso, mas não foi marcado como impresso: %2; "
                                             "nova tentativa a cada ciclo")
                                  .arg(order.code, errorText(e)));
    record.markingFailed = true;
    return;
  }
  if (journaled) m_journal->markOrderPrinted(order.key);
  ++m_markedInRun;
  if (record.markingFailed) writeLog(QStringLiteral("Pedido %1 marcado como impresso").arg(order.code));
  // Done with: should the order come back unprinted, it starts afresh, its copies without a job
  // still known as such.
  OrderRecord fresh;
  fresh.notInSpooler = std::move(record.notInSpooler);
  fresh.submittedThisRun = std::move(record.submittedThisRun);
  record = std::move(fresh);
}

void DispatchCycle::settleOrdersGone(const QSet<QString>& seen) {
  for (const OpenOrder& gone : m_journal->openOrders(journalKey(QString()))) {
    if (seen.contains(gone.entry)) continue;
    // Recorded as done, so that a later print request for it (its flag reset) prints it again
    // rather than marking it at once.
    m_journal->markOrderPrinted(gone.entry);
    if (gone.held)
      writeLog(QStringLiteral("Pedido %1 não está mais na lista da plataforma: não aguarda mais uma decisão")
                   .arg(gone.code));
  }
}

void DispatchCycle::pruneJournal() {
  // Monotonic: a clock set back must not stop the pruning.
  if (m_lastPrune.isValid() && m_lastPrune.elapsed() < kPruneEverySecs * 1000) return;
  m_lastPrune.start();
  try {
    m_journal->prune();
  } catch (const std::exception& e) {
    writeLog(QStringLiteral("Falha ao limpar o diário de impressão: ") + errorText(e));
  }
}

QString DispatchCycle::jobTitle(const QString& orderId, PrinterSlot slot, int copy) {
  return QStringLiteral("Impresso pedido %1 impressora %2 via %3")
      .arg(orderId)
      .arg(slotNumber(slot))
      .arg(copy);
}

DispatchCycle::OrderRecord& DispatchCycle::beginOrder(const QString& key, const QString& code) {
  m_currentOrder = key;
  m_currentCode = code;
  return m_orders[key];
}

QString DispatchCycle::printedText(const QString& receipt, PrinterSlot slot) {
  if (m_settings.printer(slot).escPos) return receipt;
  return previewedText(receipt);
}

QString DispatchCycle::previewedText(const QString& receipt) {
  // The text the template prints is the one the statement returns.
  if (!m_currentOrder.isEmpty()) beginStep(Step::ReceiptStatement);
  return m_source.receiptStatementText(asteriskToBold(receipt));
}

QString DispatchCycle::stepText() const {
  if (m_currentOrder.isEmpty()) return QStringLiteral("buscar os pedidos");
  switch (m_orders.value(m_currentOrder).step) {
    case Step::Lookup:
      return QStringLiteral("consultar as categorias do pedido %1").arg(m_currentCode);
    case Step::ReceiptStatement:
      return QStringLiteral("executar o comando do comprovante do pedido %1").arg(m_currentCode);
    case Step::Marking:
      return QStringLiteral("marcar o pedido %1 como impresso").arg(m_currentCode);
  }
  return QStringLiteral("buscar os pedidos");
}

bool DispatchCycle::reportOrderFailure(const PendingOrder& order, const QString& line) {
  QSet<QString>& reported = m_orders[order.key].reportedFailures;
  if (reported.contains(line)) return false;
  reported.insert(line);
  writeLog(line);
  return true;
}

void DispatchCycle::writeLog(const QString& text) {
  if (m_logSink) m_logSink(stampedLogLine(text, m_clock ? m_clock() : QDateTime::currentDateTime()));
}

}  // namespace impresso
