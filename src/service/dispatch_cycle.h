#pragma once
// The dispatch cycle: one pass over the store's accepted, unprinted orders. Each order's receipts
// are composed and printed on the slots it goes to, a line is written to the log and the order is
// marked printed.
//
// Direct printing goes through the print journal: each copy of each slot is planned with its
// receipt text before it is submitted and followed by its CUPS job id until CUPS completes it.
// A copy that completed is never printed again, a job still waiting in CUPS is not submitted
// again, and an order is marked only when every copy it needs has completed. A failing slot,
// copy, order or marking is logged once and leaves the rest of the cycle alone; a lost
// connection ends the cycle.
#include <QDateTime>
#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "orders/order_row.h"
#include "service/print_journal.h"
#include "settings/print_settings.h"

namespace impresso {

struct JobStatus;
struct Order;
class OrderDatabase;
class ReceiptPrinter;

class DispatchCycle {
 public:
  using LogSink = std::function<void(const QString& line)>;
  using Clock = std::function<QDateTime()>;
  // Told of each printed order right after its line went to the log (worker thread).
  using PrintedHandler = std::function<void(const QString& orderId, const QString& code)>;

  // Everything is borrowed; the settings are read at every run.
  DispatchCycle(OrderDatabase& database, const PrintSettings& settings);

  // Where receipts go and where their progress is kept; both must be set before run().
  void setPrinter(ReceiptPrinter& printer) { m_printer = &printer; }
  void setJournal(PrintJournal& journal) { m_journal = &journal; }

  // One pass on the calling (worker) thread; its log lines go to logSink. Throws when the orders
  // cannot be read or the connection is lost; the failure is logged once, naming the step that failed.
  void run(const LogSink& logSink, int paperWidth);
  // The clock of the time stamps (tests fix it); empty: the system clock.
  void setClock(Clock clock) { m_clock = std::move(clock); }
  // True after a run that submitted jobs CUPS had not finished by its end: a look soon after
  // marks their orders without waiting a whole interval.
  bool jobsWaiting() const { return m_jobsWaiting; }
  // A line written once at the start of the next run (the journal's opening message).
  void logAtNextRun(const QString& line);
  void setPrintedHandler(PrintedHandler handler) { m_printedHandler = std::move(handler); }
  // Prints the order's receipts again, from the journal, on the slots they went to, at the start
  // of the next run. Any thread.
  void requestReprint(const QString& orderId, const QString& code);

 private:
  struct Target {
    PrinterSlot slot;
    bool summary;
  };
  // What the cycle keeps of an order row once it has moved on: enough to finish the order.
  struct PendingOrder {
    QString id;
    QString code;
    QString markStatement;
    QString logLine;  // without its time stamp
    std::vector<Target> targets;
  };
  using CopyNumbers = std::vector<std::pair<PrinterSlot, int>>;
  struct Progress {
    bool submitted = false;  // a job went to CUPS just now
    bool printed = true;     // every copy the order needs has completed
    CopyNumbers completed;   // copies CUPS has completed since the journal last heard of them
  };

  // Handles one row; returns the order when jobs went to CUPS for it and it is not printed yet.
  std::optional<PendingOrder> handleOrder(const OrderRow& row, QStringList& lines,
                                          std::unique_ptr<Order>& currentOrder, int paperWidth);
  // Looks at the order's jobs again at the end of the cycle and finishes it when they are done;
  // true when it did.
  bool followUp(const PendingOrder& order, int paperWidth);
  std::vector<Target> targetsOf(const OrderRow& row) const;
  QString logLine(const OrderRow& row, const QString& customer) const;
  void previewOrder(const OrderRow& row, PendingOrder& order, QStringList& lines,
                    std::unique_ptr<Order>& currentOrder, int paperWidth);
  // Plans the missing copies of each target slot in the journal, with their receipt composed from
  // the row. Returns whether it composed (and so read the row's order into currentOrder).
  bool planCopies(const OrderRow& row, const PendingOrder& order, QStringList& lines,
                  std::unique_ptr<Order>& currentOrder, int paperWidth);
  // Moves every copy of the order on by one step: takes what CUPS did with its jobs and submits
  // the copies that are due. A failing slot is logged and leaves the other slots alone.
  Progress advance(const PendingOrder& order, int paperWidth);
  // Returns whether it submitted a job; throws when the slot cannot go on now.
  bool advanceSlot(const PendingOrder& order, PrinterSlot slot, const std::vector<JournalCopy*>& copies,
                   int paperWidth, CopyNumbers& completed);
  // Writes what the order's jobs did, and finishes the order when they are all done.
  void settle(const PendingOrder& order, const Progress& progress);
  // A job that is not moving because its printer is paused, stopped or gone.
  bool waitsOnStoppedPrinter(const QString& printer, const JobStatus& status);
  // Logs and marks a printed order; a marking that fails is logged once and tried again next run.
  // The completions learned from CUPS go to the journal with the marking (journaled orders only).
  void finish(const PendingOrder& order, const CopyNumbers& completed = {}, bool journaled = false);
  void pruneJournal();
  void reprint(const QString& orderId, const QString& code, int paperWidth);

  // Names the copy's job in CUPS, so that a job whose submission was cut short can be found.
  static QString jobTitle(const QString& orderId, PrinterSlot slot, int copy);
  // Called inside a catch: a lost connection goes on up and ends the cycle; any other failure is
  // the order's own, logged once, and leaves it for the next cycle while the others go on.
  void reportOrderError(const PendingOrder& order, const std::exception& e);
  // Writes the line once for the order (until the order leaves the selection or is marked).
  void reportOrderFailure(const PendingOrder& order, const QString& line);
  // What the cycle was doing when a failure ended it, for its log line ("buscar os pedidos").
  QString stepText() const;
  // Writes one line to the current run's log sink, with a time stamp in front (none on a blank line).
  void writeLog(const QString& text);

  OrderDatabase& m_database;
  const PrintSettings& m_settings;
  ReceiptPrinter* m_printer = nullptr;
  PrintJournal* m_journal = nullptr;
  LogSink m_logSink;
  Clock m_clock;
  PrintedHandler m_printedHandler;
  // Asked for from the UI thread, done by the next run.
  std::mutex m_requestsMutex;
  QStringList m_pendingLog;
  QList<std::pair<QString, QString>> m_reprints;  // order id, code
  // Copies ("order/slot/copy") known to have no job in CUPS: planned or refused in this run of
  // the program. Any other copy to submit is first looked for by its job title, in case a
  // submission was cut short.
  QSet<QString> m_notInSpooler;
  // Printers found paused, stopped or gone in the current run.
  QHash<QString, bool> m_printerPaused;
  QDateTime m_lastPrune;
  bool m_jobsWaiting = false;
  // Orders previewed whose marking failed: marked again without a new preview.
  QSet<QString> m_previewed;
  // Orders whose printed line was written and whose marking is still due.
  QSet<QString> m_logged;
  // Orders whose marking failed: their eventual marking is logged.
  QSet<QString> m_markingFailed;
  // Failures already written to the log, so that a failing order or cycle is reported once and
  // not again at every tick.
  QHash<QString, QSet<QString>> m_reportedOrderFailures;  // order id -> errors already logged
  QString m_reportedCycleError;
  // The database step the cycle is on, and for whose order: set before each step that may lose
  // the connection, so that the line of a failure that ends the cycle can name it.
  enum class Step { Fetch, Lookup, ReceiptStatement, Marking };
  Step m_step = Step::Fetch;
  QString m_stepOrder;
};

}  // namespace impresso
