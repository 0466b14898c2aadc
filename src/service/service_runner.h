#pragma once
// The owner of the running service. Its state lives here and nowhere else, on the UI thread; the
// print service (settings in force, order database, journal, cycle) lives on one worker thread that
// nothing else touches. Windows and the headless service call it and listen to its signals.
//
// Every hand-over is visible at the call: the runner posts work to the worker with
// QMetaObject::invokeMethod(..., Qt::QueuedConnection), the worker posts results back the same way.
#include <QDateTime>
#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QThread>
#include <QTimer>
#include <functional>
#include <memory>
#include <vector>

#include "common/stop_request.h"
#include "service/print_service.h"
#include "service/printer_state_log.h"
#include "service/status_recorder.h"
#include "settings/connection_settings.h"

namespace impresso {

class ReceiptPrinter;

// What a connection test found.
struct ConnectionTestResult {
  quint64 requestId = 0;  // the testConnection() call it answers
  // Connected and allowed to print, but no store id is set yet (Configurações > Impressão).
  bool storeIdMissing = false;
  QString error;      // empty: the store can print with this connection
  QString storeName;  // the store's name on the platform, when connected
  // The server presented another certificate than the trusted one (presented is empty when it
  // no longer offers TLS); the technician may accept it.
  bool certificateChanged = false;
  QString trustedCertificate;
  QString presentedCertificate;
  // A first encrypted session: the certificate to trust from now on.
  QString firstCertificate;
};

class ServiceRunner : public QObject {
  Q_OBJECT

 public:
  enum class State {
    Off,
    Connecting,    // started; the first connect has not answered yet
    Online,        // connected: cycles run on the timer
    Failing,       // connected, but the cycles cannot handle the orders (store not found, no rights)
    NoConnection,  // started, but the database does not answer: retried on the reconnect schedule
    Stopping,      // asked to stop while a cycle runs: off once it has ended
  };
  Q_ENUM(State)

  // Automatic (program start): on at once, failures logged and retried. Asked (the switch,
  // "Iniciar", "Gravar"): on once connected; a failure is reported by startFailed and leaves it off.
  enum class StartKind { Automatic, Asked };

  using Clock = std::function<QDateTime()>;

  static constexpr int kIntervalMs = 10000;
  // How soon the service looks again at jobs a cycle left in CUPS.
  static constexpr int kFollowUpMs = 2000;

  // Opens the print service (its journal in the working directory) and starts the worker thread.
  explicit ServiceRunner(QObject* parent = nullptr);
  // Waits for whatever runs on the worker (a cycle, a connect) to end, then releases the service.
  ~ServiceRunner() override;
  ServiceRunner(const ServiceRunner&) = delete;
  ServiceRunner& operator=(const ServiceRunner&) = delete;

  // Seams, set before the first start: the tick interval, the clock of every log line, the printer
  // in place of CUPS and the template (borrowed; null puts CUPS back), the preview of receipts.
  void setInterval(int ms);
  void setClock(Clock clock);
  void setReceiptPrinter(ReceiptPrinter* printer);
  void setPreviewHandler(PrintService::PreviewHandler handler);
  // Writes the status to statusFile (and impresso.prom to metricsFolder unless empty) after every
  // cycle of the running service, for `impresso status` and monitoring.
  void setStatusFiles(const QString& statusFile, const QString& metricsFolder);
  // The status as last written (none before setStatusFiles).
  const StatusRecorder* statusRecorder() const { return m_status.get(); }

  State state() const { return m_state; }
  bool isOff() const { return m_state == State::Off; }
  bool isCycleRunning() const { return m_cycleRunning; }
  // On as the log says it: from the line "Serviço iniciado" to the stop line.
  bool isStarted() const { return m_startLogged; }
  // The service's clock.
  QDateTime now() const;

  // Starts the service with this connection; does nothing unless it is off.
  void start(const ConnectionSettings& connection, StartKind kind);
  // Off at once when no cycle runs; otherwise Stopping until the running cycle has ended, which
  // it does between two orders or inside any wait on the database or CUPS, within a moment.
  void stop();
  // Proves on the worker, apart from the service's own connection, that the store can print with
  // this connection (typed, not stored: nothing is stored); the outcome comes as connectionTested
  // with the id returned here, so that each window hears its own answer. Does nothing (and
  // returns 0) unless the service is off.
  quint64 testConnection(const ConnectionSettings& connection);
  // Gives the latest connection test up at once (its window was closed); its answer still comes.
  void cancelConnectionTest();
  // Prints the order's receipts again at the next cycle; at once when the service is idle.
  void requestReprint(const QString& orderId, const QString& code);
  // For an order that waits for a person (orderWaits): its copies are submitted again, or it is
  // marked printed without printing; at the next cycle, at once when the service is idle.
  void requestResume(const QString& orderId, const QString& code);
  void requestMarkWithoutPrinting(const QString& orderId, const QString& code);

 signals:
  void stateChanged(impresso::ServiceRunner::State state);
  void cycleRunningChanged(bool running);
  // A log line with its time stamp.
  void logLine(const QString& line);
  // The configured printers' states read by a tick of the running service.
  void printerStatesRead(const std::vector<impresso::PrintService::PrinterReport>& printers);
  // After the order's log line.
  void orderPrinted(const QString& orderId, const QString& code);
  // After the line of an order whose copies stopped and wait for a person.
  void orderWaits(const QString& orderId, const QString& code);
  // An asked start that could not connect: the service is off again.
  void startFailed(const QString& error);
  void connectionTested(const impresso::ConnectionTestResult& result);
  // The worker moves on: a server answered or an order was handled (at most about once a second).
  void progressMade();
  // The running service's first encrypted session with a server whose certificate the stored
  // connection does not pin yet: the owner of the settings stores it.
  void certificateFirstSeen(const QString& fingerprint);

 private:
  // Runs on the worker thread, in order.
  void onWorker(std::function<void(PrintService&)> work);
  // Runs on this (the UI) thread, in order, unless the runner is gone.
  void onUiThread(std::function<void()> work);

  void tick();
  // The next cycle at once when the service is online and idle.
  void tickSoon();
  void onTickReport(const PrintService::TickReport& report);
  void onCycleEnded(bool jobsWaiting);
  void markStarted();
  void finishStop();
  void setState(State state);
  void setCycleRunning(bool running);
  void writeLog(const QString& text);

  // Heard by the worker's waits: the running tick's, and the latest connection test's.
  StopRequest m_stop;
  std::shared_ptr<StopRequest> m_testStop;
  QElapsedTimer m_sinceProgress;  // worker thread only
  quint64 m_lastTestId = 0;
  QThread m_thread;
  QObject* m_workerContext = nullptr;       // lives on m_thread; deleted there when it ends
  std::unique_ptr<PrintService> m_service;  // touched only through onWorker()
  QTimer m_timer;
  Clock m_clock;
  int m_interval = kIntervalMs;

  State m_state = State::Off;
  bool m_cycleRunning = false;
  bool m_startLogged = false;  // "Serviço iniciado" was written: the stop writes its line
  bool m_askedStartPending = false;
  bool m_connectOnly = false;  // the next tick only connects (an asked start)
  PrintService::TickReport m_lastReport;
  QString m_reportedCycleError;  // why the cycles fail, as last logged
  PrinterStateLog m_printerStateLog;
  std::unique_ptr<StatusRecorder> m_status;
};

}  // namespace impresso
