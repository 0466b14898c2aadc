#pragma once
// The print service's long-lived parts for one run of the program: the platform's order database,
// the print settings in force, the print journal and the dispatch cycle. The service runner owns
// it on its worker thread; nothing else touches it while the runner runs.
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "service/dispatch_cycle.h"
#include "service/receipt_printer.h"
#include "service/receipt_renderer.h"
#include "service/reconnect_schedule.h"
#include "settings/connection_settings.h"
#include "settings/print_settings.h"

namespace impresso {

class OrderDatabase;
class PrintJournal;

class PrintService {
 public:
  // Shows a prepared report in a preview window and returns when it is closed.
  using PreviewHandler = ReceiptRenderer::PreviewHandler;

  // Opens the print journal in the working directory; its troubles go to the log at the first
  // cycle.
  PrintService();
  ~PrintService();
  PrintService(const PrintService&) = delete;
  PrintService& operator=(const PrintService&) = delete;

  OrderDatabase& orderDatabase() { return *m_orderDatabase; }
  PrintJournal& journal() { return *m_journal; }

  // Re-reads the print settings and (re)opens the order database with the connection of the last
  // resetConnection(), recovering a lost connection by itself when recover is true. Throws Error
  // on failure.
  void connect(bool recover);
  // What a connection test found out.
  struct ConnectionProbe {
    QString storeName;         // the configured store's name in `company`
    QString firstCertificate;  // a first encrypted session's (empty when one is trusted or no TLS)
    bool storeIdMissing = false;  // no store id set yet: the connection and rights were proved
  };
  // Proves, apart from the service's own connection, that the store can print with this
  // connection: connects, reads the store of the print settings, runs the orders statement wanting
  // no row and the marking statement touching none (with no store id yet, all but the store).
  // Throws Error naming what fails in Portuguese
  // (CertificateChangedError for a certificate other than the trusted one).
  ConnectionProbe testConnection(const ConnectionSettings& connection);
  // The print settings in force, replaced at every connect (defaults until the first one).
  const PrintSettings& printSettings() const { return m_printSettings; }

  // One dispatch cycle, with the database client set up for the calling thread; runs on the
  // service controller's worker thread.
  void runCycle(const DispatchCycle::LogSink& log, int paperWidth);

  // A configured slot's printer as CUPS sees it.
  struct PrinterReport {
    PrinterSlot slot = PrinterSlot::First;
    QString printer;
    QString state;                      // printerStateText()
    std::optional<PrinterStatus> cups;  // none when CUPS did not answer
  };
  // What the running service found in a tick, for the window.
  struct TickReport {
    bool connected = false;  // the database answers
    QString connectError;    // the client's message when a connect in this tick failed
    // Why this tick's cycle could not handle the orders (the store is not on the platform, the
    // orders cannot be read); empty when it ran.
    QString cycleError;
    bool printersRead = false;  // printers holds the configured printers' states of this tick
    bool jobsWaiting = false;   // jobs submitted in this tick were not finished by its end
    QString firstCertificate;   // a first encrypted session's certificate, to be stored
    std::vector<PrinterReport> printers;
    // The counts of a tick that ran its cycle (countsRead); each is none when it is not known.
    bool countsRead = false;
    std::optional<int> ordersWaiting;    // accepted orders the cycle read and did not mark
    std::optional<int> printedToday;     // orders the journal marked since local midnight (direct printing)
    std::optional<int> failuresWaiting;  // orders whose copies wait for a person
  };
  // Forgets the connection: the next tick connects first, with this one. Called at each start.
  void resetConnection(const ConnectionSettings& connection);
  using TickReportSink = std::function<void(TickReport report)>;
  // One tick of the running service, on the worker: connectIfNeeded, then, once connected and
  // unless connectOnly, runServiceCycle. Each half's report goes to the sink as soon as it is
  // ready. connectOnly also keeps a failed connect out of the log (the caller shows it).
  void runTick(const DispatchCycle::LogSink& log, const TickReportSink& report, bool connectOnly = false);
  // Told of each printed order right after its log line (worker thread).
  void setPrintedHandler(DispatchCycle::PrintedHandler handler) {
    m_cycle.setPrintedHandler(std::move(handler));
  }
  // Prints the order's receipts again from the print journal at the next tick. Any thread.
  void requestReprint(const QString& orderId, const QString& code) { m_cycle.requestReprint(orderId, code); }
  void setWaitingHandler(DispatchCycle::PrintedHandler handler) {
    m_cycle.setWaitingHandler(std::move(handler));
  }
  // For an order waiting for a person: print its copies again, or mark it without printing. Any
  // thread; done at the next tick.
  void requestResume(const QString& orderId, const QString& code) { m_cycle.requestResume(orderId, code); }
  void requestMarkWithoutPrinting(const QString& orderId, const QString& code) {
    m_cycle.requestMarkWithoutPrinting(orderId, code);
  }

  // Where previews are shown (the program's windows, or a test's); without one a preview fails
  // and its order stays unprinted.
  void setPreviewHandler(PreviewHandler handler) { m_renderer.setPreviewHandler(std::move(handler)); }
  // Tests and benchmarks put their own printer in the place of the template and CUPS (borrowed;
  // null puts the program's back).
  void setReceiptPrinter(ReceiptPrinter* printer);
  // The clock of the log lines' time stamps (tests fix it).
  void setClock(DispatchCycle::Clock clock) {
    m_clock = clock;
    m_cycle.setClock(std::move(clock));
  }
  QDateTime now() const { return m_clock ? m_clock() : QDateTime::currentDateTime(); }

 private:
  // The first half of a tick of the running service, on the worker: connects when the database
  // is not connected (at the first tick after a start, then by the reconnect schedule). A failure
  // is logged once unless quiet (a start the user asked for shows it in a box instead). Without a
  // connection the report carries the printers' states, which the cycle would have read.
  TickReport connectIfNeeded(const DispatchCycle::LogSink& log, bool quiet = false);
  // The second half, once connected: a dispatch cycle with the paper width of the settings just
  // read, then the printers' states. Never throws: the cycle logs its failures.
  TickReport runServiceCycle(const DispatchCycle::LogSink& log);
  // Each configured printer's state; all without an answer, unasked, when spoolerSilent.
  std::vector<PrinterReport> printerReports(bool spoolerSilent = false);
  // The report's counts of orders, after a cycle ran (or could not).
  void readCounts(TickReport& report, bool cycleRan);
  // Lines about the settings in force, once per start: no printer, slots with 0 copies, preview.
  void logStartChecks(const DispatchCycle::LogSink& log);
  // Looks the configured store up until it is found, its name logged once per start, with the
  // orders statement's cost when its plan reads the whole orders table. Returns the reason it
  // is not found yet (empty once found).
  QString findStore(const DispatchCycle::LogSink& log);
  void writeLog(const DispatchCycle::LogSink& log, const QString& text) const;

  ConnectionSettings m_connection;
  QString m_firstCertificate;  // learned by the last connect, until a report takes it
  std::unique_ptr<OrderDatabase> m_orderDatabase;
  PrintSettings m_printSettings;
  ReceiptRenderer m_renderer;
  CupsReceiptPrinter m_cupsPrinter;
  ReceiptPrinter* m_printer = &m_cupsPrinter;
  std::unique_ptr<PrintJournal> m_journal;
  // Declared after what it borrows.
  DispatchCycle m_cycle;
  DispatchCycle::Clock m_clock;
  // The running service's view of the database; worker thread only, between resetConnection()s.
  bool m_connected = false;
  bool m_connectionLost = false;  // a cycle lost it: its return is logged
  bool m_startChecked = false;    // the no-printer check of this start is done
  bool m_storeFound = false;      // the configured store was found since the last start
  ReconnectSchedule m_reconnect;
  QString m_reportedConnectError;
};

}  // namespace impresso
