// A person's decisions on the cycle's orders (reprint, resume, mark without printing): asked from
// the UI thread, carried out by the next run on the worker thread.
#include <algorithm>
#include <optional>

#include "common/error.h"
#include "db/mysql_error.h"
#include "orders/order_source.h"
#include "service/cycle_failures.h"
#include "service/dispatch_cycle.h"
#include "service/dispatch_texts.h"
#include "service/order_receipts.h"
#include "service/receipt_printer.h"

namespace impresso {

// Called from the UI thread, so it shares the requests' mutex; the lines only wait in a list until
// a run takes them.
void DispatchCycle::logAtNextRun(const QString& line) {
  std::lock_guard lock(m_requestsMutex);
  m_pendingLog << line;
}

// Each call appends: two requests for the same order before a run queue two reprints, not one.
void DispatchCycle::requestReprint(const QString& orderId, const QString& code) {
  std::lock_guard lock(m_requestsMutex);
  m_reprints.append({orderId, code});
}

void DispatchCycle::requestResume(const QString& orderId, const QString& code) {
  std::lock_guard lock(m_requestsMutex);
  m_requests.append({PersonRequest::Resume, orderId, code});
}

void DispatchCycle::requestMarkWithoutPrinting(const QString& orderId, const QString& code) {
  std::lock_guard lock(m_requestsMutex);
  m_requests.append({PersonRequest::MarkWithoutPrinting, orderId, code});
}

// Carries out one queued decision. A journal or platform failure is logged here and the request is
// dropped, not kept for a later run. Only a failure that ends the cycle leaves by an exception.
void DispatchCycle::handleRequest(const Request& request) {
  const QString key = journalKey(request.orderId);
  beginOrder(key, request.code);
  std::vector<JournalCopy> copies;
  std::optional<JournalOrder> known;
  try {
    copies = m_journal->copies(key);
    known = m_journal->order(key);
  } catch (const std::exception& e) {
    writeLog(QStringLiteral("Pedido %1: %2").arg(request.code, errorText(e)));
    return;
  }
  // An order that left the platform's list (or was marked) meanwhile waits for nobody: resumed,
  // nothing would print; marked, a cancelled order would be set printed.
  const bool waits = known && !known->marked.isValid() &&
                     std::any_of(copies.begin(), copies.end(),
                                 [](const JournalCopy& c) { return c.state == JournalState::Halted; });
  // A decision needs a journal entry that is not yet marked and has at least one Halted copy. For
  // example, copies {Completed, Halted} on an unmarked entry go on; the same copies on a marked
  // entry only give this line.
  if (!waits) {
    writeLog(QStringLiteral("Pedido %1 não aguarda uma decisão: nada foi feito").arg(request.code));
    return;
  }
  if (request.kind == PersonRequest::Resume) {
    // Clearing the reported failures lets the hold line be written again should a resumed copy be
    // held once more.
    m_journal->resume(key);
    // Its failures may be said again.
    m_orders[key].reportedFailures.clear();
    writeLog(QStringLiteral("Pedido %1: impressão pedida novamente pelo operador").arg(request.code));
    return;
  }
  // Set before talking to the platform, so a failure that ends the cycle is named as the marking.
  beginStep(Step::Marking);
  try {
    // False when the platform no longer has the order waiting; the journal is left as it is.
    if (!m_source.markPrintedIfWaiting(request.orderId, m_settings.receiveAutomatically)) {
      writeLog(QStringLiteral("Pedido %1 não aguarda mais na plataforma: não foi marcado").arg(request.code));
      return;
    }
  } catch (const std::exception& e) {
    // A cycle-ending failure, such as a lost connection, is rethrown; any other is logged once and
    // the request ends.
    if (endsCycle(e)) throw;
    writeLog(QStringLiteral("Pedido %1 não foi marcado como impresso: %2").arg(request.code, errorText(e)));
    return;
  }
  // The journal learns of the marking only after the platform took it; dropping the record forgets
  // the order's in-memory marks.
  m_journal->markOrderPrinted(key);
  m_orders.remove(key);
  writeLog(
      QStringLiteral("Pedido %1 marcado como impresso sem imprimir, a pedido do operador").arg(request.code));
}

// The number of jobs follows the slot's copies setting now, not the journal's count: with copies
// set to 3, one rendered document is submitted three times, titled via 1 to 3. None is written to
// the journal.
void DispatchCycle::reprint(const QString& orderId, const QString& code, int paperWidth) {
  // Copy 1 of each slot holds the receipt that slot got; the slot's copies in force now say how
  // many. The jobs are not followed: a reprint is the operator's own, made on request.
  std::vector<JournalCopy> copies;
  try {
    copies = m_journal->copies(journalKey(orderId));
  } catch (const std::exception& e) {
    writeLog(QStringLiteral("Pedido %1 não reimpresso: %2").arg(code, errorText(e)));
    return;
  }
  bool any = false;
  for (const JournalCopy& first : copies) {
    if (first.copy != 1 || first.receipt.isEmpty()) continue;
    any = true;
    const QString printer = m_settings.printer(first.slot).printer;
    // Each slot has its own try, so a slot that is not configured or fails to render is logged and
    // the other slots still reprint.
    try {
      if (!m_settings.printer(first.slot).isConfigured())
        throw Error(QStringLiteral("a impressora %1 não está configurada").arg(slotNumber(first.slot)));
      const ReceiptDocument document =
          m_printer->render(printedText(first.receipt, first.slot), paperWidth, first.slot);
      for (int copy = 1; copy <= m_settings.printer(first.slot).copies; ++copy)
        m_printer->submit(printer, document,
                          QStringLiteral("Impresso reimpressão pedido %1 impressora %2 via %3")
                              .arg(orderId)
                              .arg(slotNumber(first.slot))
                              .arg(copy));
      writeLog(QStringLiteral("Pedido %1 reimpresso na impressora %2").arg(code, printer));
    } catch (const std::exception& e) {
      writeLog(
          QStringLiteral("Pedido %1 não reimpresso na impressora %2: %3").arg(code, printer, errorText(e)));
    }
  }
  // Also said when the entry has copies but none is copy 1 with a composed receipt.
  if (!any) writeLog(QStringLiteral("Pedido %1 não reimpresso: não está no diário de impressão").arg(code));
}

void DispatchCycle::sayHeldOrders() {
  std::vector<HaltedCopy> halted;
  try {
    halted = m_journal->haltedCopies();
  } catch (const std::exception& e) {
    writeLog(QStringLiteral("Falha ao ler o diário de impressão: ") + errorText(e));
    return;
  }
  // This database's orders only: another one's cannot be printed or marked from here.
  const QString prefix = journalKey(QString());
  QSet<QString> told;
  for (const HaltedCopy& copy : halted) {
    if (!copy.entry.startsWith(prefix)) continue;
    PendingOrder order;
    order.key = copy.entry;
    order.id = copy.entry.mid(prefix.size());
    // An entry without a recorded code is shown by its order id.
    order.code = copy.code.isEmpty() ? order.id : copy.code;
    const QString printer = copy.printer.isEmpty() ? m_settings.printer(copy.slot).printer : copy.printer;
    reportOrderFailure(order, waitsForAPersonLine(order.code, printer, copy.reason));
    // The handler is told once per order, even when several of its copies are halted.
    if (!told.contains(order.key) && m_waitingHandler) m_waitingHandler(order.id, order.code);
    told.insert(order.key);
  }
}

// Counts distinct entries, not copies: two halted copies of one order count as one. A journal that
// cannot be read throws to the caller.
int DispatchCycle::ordersWaitingForAPerson() const {
  const QString prefix = journalKey(QString());
  QSet<QString> orders;
  for (const HaltedCopy& copy : m_journal->haltedCopies())
    if (copy.entry.startsWith(prefix)) orders.insert(copy.entry);
  return int(orders.size());
}

}  // namespace impresso
