#pragma once
// The dispatch cycle: one pass over the store's accepted, unprinted orders. Each order's receipts
// are composed and printed on the slots it goes to, a line is written to the log and the order is
// marked printed.
//
// Direct printing goes through the print journal: each copy of each slot is planned with its
// receipt text before it is submitted and followed by its CUPS job id until CUPS completes it.
// A copy that completed is never printed again, a job still waiting in CUPS is not submitted
// again, and an order is marked only when every copy it needs has completed. A copy whose job
// fails is submitted at most twice, and a job a person cancelled not again: the order then waits
// for a person's decision. A failing slot, copy, order or marking is logged once and leaves the
// rest of the cycle alone; a lost connection ends the cycle.
#include <QDateTime>
#include <QElapsedTimer>
#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include "orders/order_row.h"
#include "printing/cups_jobs.h"
#include "service/copy_transitions.h"
#include "service/order_receipts.h"
#include "service/print_journal.h"
#include "service/receipt_renderer.h"
#include "settings/print_settings.h"

namespace impresso {

struct Order;
class OrderSource;
class ReceiptPrinter;

class DispatchCycle {
 public:
  using LogSink = std::function<void(const QString& line)>;
  using Clock = std::function<QDateTime()>;
  // Told of each printed order right after its line went to the log (worker thread).
  using PrintedHandler = std::function<void(const QString& orderId, const QString& code)>;

  // Everything is borrowed; the settings are read at every run.
  DispatchCycle(OrderSource& source, const PrintSettings& settings);

  // Where receipts go and where their progress is kept; both must be set before run().
  void setPrinter(ReceiptPrinter& printer) { m_printer = &printer; }
  void setJournal(PrintJournal& journal) { m_journal = &journal; }

  // One pass on the calling (worker) thread; its log lines go to logSink. Throws when the orders
  // cannot be read or the connection is lost; the failure is logged once, naming the step that
  // failed. The order source's connection must be usable on the calling thread.
  void run(const LogSink& logSink, int paperWidth);
  // The clock of the time stamps (tests fix it); empty: the system clock.
  void setClock(Clock clock) { m_clock = std::move(clock); }
  // True after a run that submitted jobs CUPS had not finished by its end: a look soon after
  // marks their orders without waiting a whole interval.
  bool jobsWaiting() const { return m_jobsWaiting; }
  // A line written once at the start of the next run (the journal's opening message).
  void logAtNextRun(const QString& line);
  void setPrintedHandler(PrintedHandler handler) { m_printedHandler = std::move(handler); }
  // Told of an order that waits for a person, right after its line went to the log (worker
  // thread); the same signature as a printed order's.
  void setWaitingHandler(PrintedHandler handler) { m_waitingHandler = std::move(handler); }
  // Prints the order's receipts again, from the journal, on the slots they went to, at the start
  // of the next run. Any thread.
  void requestReprint(const QString& orderId, const QString& code);
  // For an order whose copies wait for a person (failed too often, or cancelled by someone): its
  // copies are submitted again from the next run on, or the order is marked printed without
  // printing them. Any thread.
  void requestResume(const QString& orderId, const QString& code);
  void requestMarkWithoutPrinting(const QString& orderId, const QString& code);
  // The platform database the orders come from; with the store id, it tells an order from
  // another database's order of the same id. The server's address ("host:port") is recorded with
  // each order and tells nothing: the same database may be reached through another address.
  // Worker thread, between runs.
  void setOrigin(const QString& database, const QString& serverAddress = {});
  // The accepted orders the last run read that it did not mark printed; none when it could not
  // read them.
  std::optional<int> ordersWaiting() const { return m_ordersWaiting; }
  // Orders of this database whose copies wait for a person. Throws when the journal cannot be
  // read. Worker thread, between runs.
  int ordersWaitingForAPerson() const;
  // A copy is submitted by the cycle at most this often before it waits for a person.
  static constexpr int kMaxAttempts = 2;

 private:
  using Target = ReceiptTarget;
  // What the cycle keeps of an order row once it has moved on: enough to finish the order.
  struct PendingOrder {
    QString id;
    QString key;  // the order's entry in the journal
    QString code;
    QString logLine;  // without its time stamp
    std::vector<Target> targets;
  };
  struct Progress {
    bool submitted = false;  // a job went to CUPS just now
    bool printed = true;     // every copy the order needs has completed
    bool pending = false;    // a job of it is on its way in CUPS, its printer not stopped
  };
  // The order source's step the cycle is on for an order, so that the line of a failure that ends
  // the cycle can name it.
  enum class Step { Lookup, ReceiptStatement, Marking };
  // Everything the cycle remembers of one order between runs, besides the journal. Kept while the
  // order is in the selection; a marked order keeps only its copies without a job.
  struct OrderRecord {
    Step step = Step::Lookup;
    // Receipts shown in preview: a marking that fails is tried again without a new preview.
    bool previewed = false;
    // Its printed line is written and its marking is still due.
    bool logged = false;
    // A marking failed: the eventual marking is logged.
    bool markingFailed = false;
    // Failure lines already written, so that a failing order is reported once, not at every tick.
    QSet<QString> reportedFailures;
    // Copies known to have no job in CUPS: planned or refused in this run of the program. Any
    // other copy to submit is first looked for by its job title, in case a submission was cut
    // short.
    std::set<std::pair<PrinterSlot, int>> notInSpooler;
    // Copies this run has handed to CUPS, an answer lost included.
    std::set<std::pair<PrinterSlot, int>> submittedThisRun;
    // When each copy's job was first seen printing (by the cycle's clock).
    std::map<std::pair<PrinterSlot, int>, QDateTime> processingSince;
  };

  enum class PersonRequest { Resume, MarkWithoutPrinting };
  struct Request {
    PersonRequest kind;
    QString orderId;
    QString code;
  };
  void handleRequest(const Request& request);
  // Says again, at the first run, the line of each order whose copies an earlier run of the
  // program left waiting for a person, and tells the waiting handler: the marks of a session
  // are gone after a restart, the decision is still due.
  void sayHeldOrders();
  // The journal's entry of the row's order, started again when the order is not the one the
  // journal knew by that entry or when the platform asks for it again.
  void recogniseOrder(const OrderRow& row, const QString& key, const QString& code);
  QString journalKey(const QString& orderId) const;
  // What the spooler says of a copy's job, with what only its events tell.
  struct CopyJob {
    JobStatus status;
    bool cancelledAsStuck = false;  // by the scheduler's time limit, not by a person
  };
  CopyJob lookUpJob(const JournalCopy& copy);
  // One slot's copies in one turn of the transition table (service/copy_transitions.h): the
  // cycle observes each copy, asks the table and carries out the action.
  struct SlotTurn {
    const PendingOrder& order;
    PrinterSlot slot;
    QString printer;  // the slot's printer now
    int paperWidth;
    std::optional<ReceiptDocument> document;  // laid out once for all the copies that go now
    bool submitted = false;
  };
  // What the cycle learned of one copy in its turn.
  struct CopyTurn {
    CopyJob job;
    QString jobPrinter;        // the printer its job went to
    std::optional<int> found;  // the job found under its title, once looked up (0: none)
    QString foundPrinter;      // the printer it was found on
  };
  CopyObservation observe(const SlotTurn& turn, const JournalCopy& copy, CopyTurn& copyTurn);
  // Returns true when the copy's turn ended otherwise than the table said (a cancel refused).
  bool carryOut(SlotTurn& turn, JournalCopy& copy, CopyTurn& copyTurn, const CopyTransition& transition);
  void submit(SlotTurn& turn, JournalCopy& copy);
  void recordSubmission(SlotTurn& turn, JournalCopy& copy, int jobId, const QString& printer);
  // The copy waits for a person, for the cause the observation gives.
  void hold(const PendingOrder& order, JournalCopy& copy, const CopyTurn& copyTurn, CopyObservation seen);
  // Handles one row; returns the order when jobs went to CUPS for it and it is not printed yet.
  std::optional<PendingOrder> handleOrder(const OrderRow& row, int paperWidth);
  // Looks at the order's jobs again at the end of the cycle and finishes it when they are done;
  // true while a job of it is still on its way.
  bool followUp(const PendingOrder& order, int paperWidth);
  // The target's receipt text, composed and bounded; throws when it is over the bounds.
  QString composedReceipt(const OrderRow& row, const Order& order, const Target& target, int paperWidth);
  void previewOrder(const OrderRow& row, PendingOrder& order, int paperWidth);
  // Plans the missing copies of each target slot in the journal, with their receipt composed from
  // the row. Returns the order's customer when it read the order to compose.
  std::optional<QString> planCopies(const OrderRow& row, const PendingOrder& order, int paperWidth);
  // Moves every copy of the order on by one step: takes what CUPS did with its jobs and submits
  // the copies that are due. A failing slot is logged and leaves the other slots alone.
  Progress advance(const PendingOrder& order, int paperWidth);
  // Returns whether it submitted a job; throws when the slot cannot go on now.
  bool advanceSlot(const PendingOrder& order, PrinterSlot slot, const std::vector<JournalCopy*>& copies,
                   int paperWidth);
  // Finishes the order when every copy it needs is done.
  void settle(const PendingOrder& order, const Progress& progress);
  // The queue was deleted: its jobs were cancelled with it, by no person's choice for the order.
  bool queueRemoved(const QString& printer);
  // A job still printing this long has likely hung on its device: said once, with the printer's
  // state, rather than left to the scheduler's 3-hour limit.
  static constexpr qint64 kStuckAfterSecs = 120;
  void sayIfStuck(const PendingOrder& order, const JournalCopy& copy, const QString& printer);
  // A job that is not moving because its printer is paused, stopped or gone.
  bool waitsOnStoppedPrinter(const QString& printer, const JobStatus& status);
  // Logs and marks a printed order; a marking that fails is logged once and tried again next run.
  // The journal learns of the marking once the platform took it (journaled orders only).
  void finish(const PendingOrder& order, bool journaled = false);
  void pruneJournal();
  // Orders of the journal left open that are no longer in the platform's list (`seen`, by entry):
  // printed in full, their mark's answer was lost; held, they no longer wait for a person.
  void settleOrdersGone(const QSet<QString>& seen);
  void reprint(const QString& orderId, const QString& code, int paperWidth);
  // The text a slot's printer gets for a receipt: through the receipt statement, except for the
  // ESC/POS bytes, which are made from the receipt itself.
  QString printedText(const QString& receipt, PrinterSlot slot);
  QString previewedText(const QString& receipt);

  // Names the copy's job in CUPS, so that a job whose submission was cut short can be found.
  static QString jobTitle(const QString& orderId, PrinterSlot slot, int copy);
  // Writes the line once for the order (until the order leaves the selection or is marked).
  // Returns whether it wrote it.
  bool reportOrderFailure(const PendingOrder& order, const QString& line);
  // Starts the order's turn, or its step, on the order source.
  OrderRecord& beginOrder(const QString& key, const QString& code);
  void beginStep(Step step) { m_orders[m_currentOrder].step = step; }
  // What the cycle was doing when a failure ended it, for its log line ("buscar os pedidos").
  QString stepText() const;
  // Writes one line to the current run's log sink, with a time stamp in front (none on a blank line).
  void writeLog(const QString& text);

  OrderSource& m_source;
  const PrintSettings& m_settings;
  ReceiptPrinter* m_printer = nullptr;
  PrintJournal* m_journal = nullptr;
  LogSink m_logSink;
  Clock m_clock;
  PrintedHandler m_printedHandler;
  PrintedHandler m_waitingHandler;
  // Asked for from the UI thread, done by the next run.
  std::mutex m_requestsMutex;
  QStringList m_pendingLog;
  QList<std::pair<QString, QString>> m_reprints;  // order id, code
  QList<Request> m_requests;
  QString m_origin;         // worker thread
  QString m_serverAddress;  // worker thread
  // Jobs this run cancelled itself (a slot that moved): no person's cancel.
  std::set<qint64> m_cancelledHere;
  // Printers found paused, stopped or gone in the current run.
  QHash<QString, bool> m_printerPaused;
  QElapsedTimer m_lastPrune;
  bool m_jobsWaiting = false;
  bool m_heldOrdersSaid = false;
  std::optional<int> m_ordersWaiting;
  int m_markedInRun = 0;  // orders of the selection marked by the current run
  // By journal entry; pruned at the end of each run that read the whole selection.
  QHash<QString, OrderRecord> m_orders;
  // The journal entry of the order whose turn it is, with its code; empty while the orders are
  // being fetched.
  QString m_currentOrder;
  QString m_currentCode;
  QString m_reportedCycleError;
};

}  // namespace impresso
