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
#include "printing/spooler_error.h"
#include "receipt/receipt_composer.h"
#include "service/log_line.h"
#include "service/receipt_printer.h"
#include "settings/print_settings.h"

namespace impresso {

namespace {

// Old journal entries are looked at for pruning at most this often.
constexpr qint64 kPruneEverySecs = 3600;

// The largest receipt the cycle sends or prints. The receipt statement carries the text to the
// server and back in one packet, after the bold markup has made it up to 3.5 times longer: 1 MiB
// stays within the smallest packet limit servers ship with (4 MiB). A larger one would end the
// connection ("server has gone away") at every cycle. 5,000 lines are about 20 m of paper.
constexpr qsizetype kMaxReceiptLines = 5000;
constexpr qsizetype kMaxReceiptBytes = 1024 * 1024;

// The receipt text of the composed lines; throws when it is over the bounds above.
QString boundedReceiptText(const QStringList& lines) {
  const QString text = receiptText(lines);
  const qsizetype lineCount = text.count(u'\n');  // a line may hold line breaks of its own
  // UTF-8 takes one to three bytes per UTF-16 unit: only a text between the two bounds is
  // converted to measure it.
  if (lineCount > kMaxReceiptLines || text.size() > kMaxReceiptBytes ||
      (text.size() * 3 > kMaxReceiptBytes && text.toUtf8().size() > kMaxReceiptBytes))
    throw Error(QStringLiteral("comprovante grande demais (%1 linhas)").arg(lineCount));
  return text;
}

// Failures after which the next order cannot do better: the database or the print server is
// gone, or the service is stopping (nothing is then the order's fault).
bool endsCycle(const std::exception& e) {
  return isConnectionLost(e) || isStopped(e) || isSpoolerUnreachable(e) || stopRequested();
}

// Why an order could not be handled, in words a store can act on.
QString orderFailureText(const std::exception& e) {
  switch (errorKind(e)) {
    case ErrorKind::BadOrder:
      return QStringLiteral("dados do pedido ilegíveis (%1)").arg(errorText(e));
    case ErrorKind::BadAddress:
      return QStringLiteral("endereço de entrega ilegível (%1)").arg(errorText(e));
    default:
      return errorText(e);
  }
}

// A slot whose printer name is empty or blank is idle.
bool isConfigured(const QString& printer) { return !trimControl(printer).isEmpty(); }

// The customer of an order, read from its own order data, never another's.
QString customerOf(const OrderRow& row) {
  try {
    return Order::fromJson(row.text(QStringLiteral("order_data")))->customerName;
  } catch (const std::exception&) {
    return {};
  }
}

int slotNumber(PrinterSlot slot) { return int(slot) + 1; }

bool isWaiting(JobState state) {
  return state == JobState::Pending || state == JobState::Held || state == JobState::Processing ||
         state == JobState::Stopped;
}

// The line of an order whose copy waits for a person.
QString waitsForAPersonLine(const QString& code, const QString& printer, const QString& cause) {
  return QStringLiteral("Pedido %1 não impresso na impressora %2: %3; use Reimprimir")
      .arg(code, printer, cause);
}

QString lostJobReason(JobState state) {
  switch (state) {
    case JobState::Cancelled:
      return QStringLiteral("foi cancelado");
    case JobState::Aborted:
      return QStringLiteral("foi abortado");
    default:
      return QStringLiteral("não existe mais no servidor de impressão");
  }
}

}  // namespace

DispatchCycle::DispatchCycle(OrderSource& source, const PrintSettings& settings)
    : m_source(source), m_settings(settings) {}

void DispatchCycle::logAtNextRun(const QString& line) {
  std::lock_guard lock(m_requestsMutex);
  m_pendingLog << line;
}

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

void DispatchCycle::setOrigin(const QString& origin) { m_origin = origin; }

QString DispatchCycle::journalKey(const QString& orderId) const {
  return PrintJournal::entryKey(
      m_origin.isEmpty() ? QString() : m_origin + QLatin1Char('#') + QString::number(m_settings.storeId),
      orderId);
}

void DispatchCycle::handleRequest(const Request& request) {
  const QString key = journalKey(request.orderId);
  beginOrder(key, request.code);
  std::vector<JournalCopy> copies;
  try {
    copies = m_journal->copies(key);
  } catch (const std::exception& e) {
    writeLog(QStringLiteral("Pedido %1: %2").arg(request.code, errorText(e)));
    return;
  }
  const bool waits = std::any_of(copies.begin(), copies.end(),
                                 [](const JournalCopy& c) { return c.state == JournalState::Halted; });
  if (!waits) {
    writeLog(QStringLiteral("Pedido %1 não aguarda uma decisão: nada foi feito").arg(request.code));
    return;
  }
  if (request.kind == PersonRequest::Resume) {
    m_journal->resume(key);
    // Its failures may be said again.
    m_orders[key].reportedFailures.clear();
    writeLog(QStringLiteral("Pedido %1: impressão pedida novamente pelo operador").arg(request.code));
    return;
  }
  beginStep(Step::Marking);
  try {
    m_source.markPrinted(request.orderId, m_settings.receiveAutomatically);
  } catch (const std::exception& e) {
    if (endsCycle(e)) throw;
    writeLog(QStringLiteral("Pedido %1 não foi marcado como impresso: %2").arg(request.code, errorText(e)));
    return;
  }
  m_journal->markOrderPrinted(key);
  m_orders.remove(key);
  writeLog(
      QStringLiteral("Pedido %1 marcado como impresso sem imprimir, a pedido do operador").arg(request.code));
}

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
    if (first.copy != 1) continue;
    any = true;
    const QString printer = m_settings.printer(first.slot).printer;
    try {
      if (!isConfigured(printer))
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
  if (!any) writeLog(QStringLiteral("Pedido %1 não reimpresso: não está no diário de impressão").arg(code));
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
    if (stopped) throw StoppedError();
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
    order.targets = targetsOf(row);
    if (previewed || order.targets.empty()) {
      order.logLine = logLine(row, customerOf(row));
      finish(order);
    } else if (!m_settings.printDirectly) {
      previewOrder(row, order, paperWidth);
    } else {
      recogniseOrder(row, order.key, order.code);
      const std::optional<QString> customer = planCopies(row, order, paperWidth);
      order.logLine = logLine(row, customer ? *customer : customerOf(row));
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
  const OrderIdentity identity{m_origin, code, row.text(QStringLiteral("date_created"))};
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

// A table order goes to the totem printer alone when it is set; every other order to the first
// and then the second slot, each when set.
std::vector<DispatchCycle::Target> DispatchCycle::targetsOf(const OrderRow& row) const {
  const bool toTotem = isConfigured(m_settings.printer(PrinterSlot::Totem).printer) &&
                       !row.text(QStringLiteral("delivery_table")).isEmpty();
  std::vector<Target> targets;
  auto add = [&](PrinterSlot slot) {
    const PrinterSettings& printer = m_settings.printer(slot);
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

QString DispatchCycle::logLine(const OrderRow& row, const QString& customer) const {
  const QString created = regionalSettings().formatDateTime(QStringLiteral("dd/mm/yyyy\" às \"hh:mm"),
                                                            row.dateTime(QStringLiteral("date_created")));
  return row.text(QStringLiteral("code")) + QStringLiteral(" - ") + customer + QStringLiteral(" WhatsApp: ") +
         row.text(QStringLiteral("whatsapp")) + QStringLiteral(" - : ") + created;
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
  order.logLine = logLine(row, read->customerName);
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
    if (missing.isEmpty()) continue;
    if (!read) read = Order::fromJson(row.text(QStringLiteral("order_data")));
    receipts.push_back({target.slot, missing, composedReceipt(row, *read, target, paperWidth)});
  }
  OrderRecord& record = m_orders[order.key];
  const OrderIdentity identity{m_origin, order.code, row.text(QStringLiteral("date_created"))};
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
      progress.submitted |= advanceSlot(order, target.slot, copies, paperWidth, progress.completed);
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
  if (progress.printed)
    finish(order, progress.completed, true);
  else
    m_journal->recordCompleted(order.key, progress.completed, false);
}

bool DispatchCycle::advanceSlot(const PendingOrder& order, PrinterSlot slot,
                                const std::vector<JournalCopy*>& copies, int paperWidth,
                                CopyNumbers& completed) {
  const QString printer = m_settings.printer(slot).printer;
  std::optional<ReceiptDocument> document;  // laid out once for all the copies that go now
  bool submitted = false;
  for (JournalCopy* copy : copies) {
    if (copy->state == JournalState::Completed || copy->state == JournalState::Halted) continue;
    if (copy->state == JournalState::Submitted) {
      const CopyJob job = lookUpJob(*copy);
      const JobStatus& status = job.status;
      if (status.state == JobState::Completed) {
        // Written with the order's marking, or at the end of the order's turn.
        completed.emplace_back(slot, copy->copy);
        copy->state = JournalState::Completed;
        continue;
      }
      // The job's own printer, which the slot may have left since.
      const QString jobPrinter = copy->printer.isEmpty() ? printer : copy->printer;
      if (isWaiting(status.state)) {
        if (jobPrinter != printer && status.state != JobState::Processing &&
            m_printer->cancelJob(int(copy->jobId))) {
          // Moved off that printer: the copy goes to the slot's printer now, not twice. The
          // scheduler tells this cancel as it tells a person's: it is known here by its job.
          m_cancelledHere.insert(copy->jobId);
          m_journal->markFailed(order.key, slot, copy->copy);
          copy->state = JournalState::Failed;
          reportOrderFailure(
              order, QStringLiteral("Pedido %1: trabalho %2 da impressora %3 cancelado; enviado para a "
                                    "impressora %4")
                         .arg(order.code)
                         .arg(copy->jobId)
                         .arg(jobPrinter, printer));
        } else {
          if (waitsOnStoppedPrinter(jobPrinter, status))
            reportOrderFailure(
                order, QStringLiteral("Pedido %1 aguardando a impressora %2").arg(order.code, jobPrinter));
          continue;
        }
      } else {
        // Cancelled, aborted or gone: printed again below, unless it waits for a person now.
        copyLost(order, *copy, jobPrinter, job);
        if (copy->state == JournalState::Halted) continue;
      }
    }

    const QString title = jobTitle(order.id, slot, copy->copy);
    const std::pair key{slot, copy->copy};
    OrderRecord& record = m_orders[order.key];
    std::set<std::pair<PrinterSlot, int>>& notInSpooler = record.notInSpooler;
    if (!notInSpooler.count(key)) {
      // A submission cut short (crash, lost answer) may have left a job: take it instead of
      // printing again. A job older than the one that failed is that failed job.
      int found = m_printer->findJob(printer, title);
      // A journal started this run knows no job of an earlier run: only one still on its way is
      // taken as this copy's; a finished one may be an older order's that had the same id.
      if (found > 0 && copy->jobId == 0 && m_journal->isFresh() && !record.submittedThisRun.count(key) &&
          !isWaiting(m_printer->jobState(found).state))
        found = 0;
      if (found > copy->jobId) {
        m_journal->markSubmitted(order.key, slot, copy->copy, found, printer, title, m_printer->server());
        ++copy->attempts;
        copy->title = title;
        copy->printer = printer;
        copy->server = m_printer->server();
        copy->state = JournalState::Submitted;
        copy->jobId = found;
        submitted = true;
        continue;
      }
      notInSpooler.insert(key);
    }
    if (!document) document = m_printer->render(printedText(copy->receipt, slot), paperWidth, slot);
    notInSpooler.erase(key);
    record.submittedThisRun.insert(key);
    int jobId = 0;
    try {
      jobId = m_printer->submit(printer, *document, title);
    } catch (const UncertainSubmitError&) {
      throw;  // looked for by its title next time
    } catch (const std::exception&) {
      notInSpooler.insert(key);
      m_journal->markFailed(order.key, slot, copy->copy);
      throw;
    }
    m_journal->markSubmitted(order.key, slot, copy->copy, jobId, printer, title, m_printer->server());
    copy->state = JournalState::Submitted;
    copy->jobId = jobId;
    ++copy->attempts;
    copy->title = title;
    copy->printer = printer;
    copy->server = m_printer->server();
    submitted = true;
  }
  return submitted;
}

DispatchCycle::CopyJob DispatchCycle::lookUpJob(const JournalCopy& copy) {
  CopyJob job;
  // A job sent to another spooler than the one asked now is not known here: its outcome is
  // unknown.
  if (!copy.server.isEmpty() && copy.server != m_printer->server()) return job;
  job.status = m_printer->jobState(int(copy.jobId));
  std::optional<JobOutcome> outcome;
  if (job.status.state == JobState::Unknown || job.status.state == JobState::Cancelled) {
    // Gone from the spooler (no job history): its outcome from the events, when it is ours. It
    // may have ended since the events were last fetched: fetched again before it counts as lost.
    outcome = m_printer->takeOutcome(int(copy.jobId));
    if (!outcome && job.status.state == JobState::Unknown) {
      m_printer->pollOutcomes();
      outcome = m_printer->takeOutcome(int(copy.jobId));
    }
    if (outcome && !copy.printer.isEmpty() && !outcome->printer.isEmpty() && outcome->printer != copy.printer)
      outcome.reset();
  }
  if (outcome && job.status.state == JobState::Unknown) {
    job.status.state = outcome->state;
    job.status.title = outcome->title;
    job.status.reasons = outcome->reasons;
  }
  job.cancelledAsStuck = outcome && outcome->cancelledAsStuck();
  // A job of another title is another document that took the number (the spooler's state was
  // reset): this copy's outcome is unknown.
  if (job.status.state != JobState::Unknown && !copy.title.isEmpty() && job.status.title != copy.title)
    job = CopyJob();
  return job;
}

void DispatchCycle::copyLost(const PendingOrder& order, JournalCopy& copy, const QString& printer,
                             const CopyJob& job) {
  const JobStatus& status = job.status;
  QString cause;
  // The scheduler's time limit ends a job with a person's reasons; held all the same, as a
  // receipt that late should not come out by itself.
  if (job.cancelledAsStuck)
    cause = QStringLiteral("o CUPS cancelou o trabalho, parado além do tempo máximo");
  else if (isPersonsCancel(status.state, status.reasons) && !m_cancelledHere.count(copy.jobId) &&
           !queueRemoved(printer))
    cause = QStringLiteral("o trabalho foi cancelado por uma pessoa");
  else if (copy.attempts >= kMaxAttempts)
    cause = QStringLiteral("o trabalho %1 após %2 tentativas")
                .arg(lostJobReason(status.state))
                .arg(copy.attempts);
  if (cause.isEmpty()) {
    m_journal->markFailed(order.key, copy.slot, copy.copy);
    copy.state = JournalState::Failed;
    reportOrderFailure(order,
                       QStringLiteral("Pedido %1: o trabalho %2 da impressora %3 %4; será impresso de novo")
                           .arg(order.code)
                           .arg(copy.jobId)
                           .arg(printer, lostJobReason(status.state)));
    return;
  }
  // Not sent again by itself: a person decides (Reimprimir, or mark it printed).
  m_journal->markHalted(order.key, copy.slot, copy.copy, cause);
  copy.state = JournalState::Halted;
  if (reportOrderFailure(order, waitsForAPersonLine(order.code, printer, cause)) && m_waitingHandler)
    m_waitingHandler(order.id, order.code);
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
    order.code = copy.code.isEmpty() ? order.id : copy.code;
    const QString printer = copy.printer.isEmpty() ? m_settings.printer(copy.slot).printer : copy.printer;
    reportOrderFailure(order, waitsForAPersonLine(order.code, printer, copy.reason));
    if (!told.contains(order.key) && m_waitingHandler) m_waitingHandler(order.id, order.code);
    told.insert(order.key);
  }
}

int DispatchCycle::ordersWaitingForAPerson() const {
  const QString prefix = journalKey(QString());
  QSet<QString> orders;
  for (const HaltedCopy& copy : m_journal->haltedCopies())
    if (copy.entry.startsWith(prefix)) orders.insert(copy.entry);
  return int(orders.size());
}

bool DispatchCycle::queueRemoved(const QString& printer) {
  try {
    return m_printer->printerState(printer).state == PrinterState::NotFound;
  } catch (const std::exception&) {
    return false;  // unknown: the cancel stands as it looks
  }
}

bool DispatchCycle::waitsOnStoppedPrinter(const QString& printer, const JobStatus& status) {
  if (status.state == JobState::Held || status.state == JobState::Stopped) return true;
  auto it = m_printerPaused.find(printer);
  if (it == m_printerPaused.end()) {
    bool paused = false;
    try {
      const PrinterStatus state = m_printer->printerState(printer);
      paused = state.state == PrinterState::Stopped || state.state == PrinterState::NotFound;
    } catch (const std::exception&) {
      // Unknown: the job is simply still on its way.
    }
    it = m_printerPaused.insert(printer, paused);
  }
  return it.value();
}

void DispatchCycle::finish(const PendingOrder& order, const CopyNumbers& completed, bool journaled) {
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
    if (journaled) m_journal->recordCompleted(order.key, completed, false);
    record.markingFailed = true;
    return;
  }
  if (journaled) m_journal->recordCompleted(order.key, completed, true);
  ++m_markedInRun;
  if (record.markingFailed) writeLog(QStringLiteral("Pedido %1 marcado como impresso").arg(order.code));
  // Done with: should the order come back unprinted, it starts afresh, its copies without a job
  // still known as such.
  OrderRecord fresh;
  fresh.notInSpooler = std::move(record.notInSpooler);
  fresh.submittedThisRun = std::move(record.submittedThisRun);
  record = std::move(fresh);
}

void DispatchCycle::pruneJournal() {
  const QDateTime now = QDateTime::currentDateTimeUtc();
  if (m_lastPrune.isValid() && m_lastPrune.secsTo(now) < kPruneEverySecs) return;
  m_lastPrune = now;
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
