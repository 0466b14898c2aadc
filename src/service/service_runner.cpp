/*
 * Runs the service as a state machine on the UI thread that drives one worker thread. A
 * single-shot timer calls tick(), which posts one runTick to the worker. The worker posts each
 * report back to onTickReport, which picks the state, and always ends by posting onCycleEnded.
 * onCycleEnded then finishes a pending stop, completes an asked start, or arms the timer for the
 * next tick. m_stop is shared with the worker's waits, and m_sinceProgress is touched only on the
 * worker.
 */
#include "service/service_runner.h"

#include <QPointer>

#include "common/error.h"
#include "common/work_progress.h"
#include "db/mysql_error.h"
#include "service/log_line.h"

namespace impresso {

ServiceRunner::ServiceRunner(QObject* parent)
    : QObject(parent), m_workerContext(new QObject), m_service(std::make_unique<PrintService>()) {
  // The queued signal stateChanged carries State, so Qt must know the type before a State value
  // can cross threads.
  qRegisterMetaType<impresso::ServiceRunner::State>();
  // Named apart from the service program, so that top -H tells the thread from the process.
  m_thread.setObjectName(QStringLiteral("impresso-worker"));
  // Calls posted to the context run on m_thread, which is how onWorker reaches the worker thread.
  m_workerContext->moveToThread(&m_thread);
  // Connected before start(), so the thread cannot finish before the clean-up is in place.
  connect(&m_thread, &QThread::finished, m_workerContext, &QObject::deleteLater);
  m_thread.start();

  m_timer.setTimerType(Qt::PreciseTimer);
  m_timer.setSingleShot(true);  // restarted when a cycle ends, so that ticks never overlap
  connect(&m_timer, &QTimer::timeout, this, &ServiceRunner::tick);

  // Posted like all later work, so both handlers are set on the worker before any tick runs. They
  // call back through onUiThread, so the runner's signals are always emitted on the UI thread.
  onWorker([this](PrintService& service) {
    service.setPrintedHandler([this](const QString& orderId, const QString& code) {
      onUiThread([this, orderId, code] {
        // m_status is null until setStatusFiles, so nothing is recorded before that.
        if (m_status) m_status->orderPrinted();
        emit orderPrinted(orderId, code);
      });
    });
    service.setWaitingHandler([this](const QString& orderId, const QString& code) {
      onUiThread([this, orderId, code] { emit orderWaits(orderId, code); });
    });
  });
}

namespace {

// How often the worker's progress reaches the UI thread at most.
constexpr qint64 kProgressEveryMs = 1000;

}  // namespace

ServiceRunner::~ServiceRunner() {
  // Order matters: the stop request makes a running cycle give up, the timer can no longer post a
  // tick, and wait() returns only after the worker's loop has ended.
  m_stop.request();
  cancelConnectionTest();
  m_timer.stop();
  m_thread.quit();
  m_thread.wait();  // a running cycle or connect gives up first
  // Whatever the service still says to its servers on the way out is cut short too.
  const StopRequestScope stopped(m_stop);
  m_service.reset();
}

void ServiceRunner::onWorker(std::function<void(PrintService&)> work) {
  // Captures the service pointer rather than this, and posts to one receiver, so queued work runs
  // in the order it was posted.
  QMetaObject::invokeMethod(
      m_workerContext, [service = m_service.get(), work = std::move(work)] { work(*service); },
      Qt::QueuedConnection);
}

void ServiceRunner::onUiThread(std::function<void()> work) {
  QMetaObject::invokeMethod(this, std::move(work), Qt::QueuedConnection);
}

// Zero or negative falls back to the default; for example, setInterval(0) gives 10000 ms.
void ServiceRunner::setInterval(int ms) { m_interval = ms > 0 ? ms : kIntervalMs; }

// The clock is kept for now() on the UI thread and is also handed to the worker's service, so the
// same callable is used on both threads.
void ServiceRunner::setClock(Clock clock) {
  m_clock = clock;
  onWorker([clock](PrintService& service) { service.setClock(clock); });
}

QDateTime ServiceRunner::now() const { return m_clock ? m_clock() : QDateTime::currentDateTime(); }

void ServiceRunner::setReceiptPrinter(ReceiptPrinter* printer) {
  onWorker([printer](PrintService& service) { service.setReceiptPrinter(printer); });
}

void ServiceRunner::setPreviewHandler(PrintService::PreviewHandler handler) {
  onWorker([handler = std::move(handler)](PrintService& service) { service.setPreviewHandler(handler); });
}

void ServiceRunner::setStatusFiles(const QString& statusFile, const QString& metricsFolder) {
  // The recorder logs through writeLog and reads the runner's clock, so its lines carry the same
  // stamps as the runner's own.
  m_status = std::make_unique<StatusRecorder>(
      statusFile, metricsFolder, [this](const QString& text) { writeLog(stampedLogLine(text, now())); },
      [this] { return now(); });
}

void ServiceRunner::start(const ConnectionSettings& connection, StartKind kind) {
  // With Asked, m_connectOnly makes the first tick only connect, and m_askedStartPending holds the
  // state at Connecting until that tick ends. Automatic writes the start line at once.
  if (m_state != State::Off) return;
  m_stop.clear();  // off: no tick of the last run is left on the worker
  // Queued ahead of the first tick, so that tick already uses the new connection.
  onWorker([connection](PrintService& service) { service.resetConnection(connection); });
  m_printerStateLog.clear();
  m_reportedCycleError.clear();
  m_askedStartPending = m_connectOnly = kind == StartKind::Asked;
  if (kind == StartKind::Automatic) markStarted();
  setState(State::Connecting);
  tick();  // the first tick at once: it connects
}

void ServiceRunner::stop() {
  if (m_state == State::Off || m_state == State::Stopping) return;
  m_stop.request();
  m_timer.stop();
  // The recorder hears of a stop only for a start that was logged; an asked start that never
  // connected is not reported.
  if (m_status && m_startLogged) m_status->serviceStopping();
  // onCycleEnded calls finishStop once the running cycle is over.
  if (m_cycleRunning) {
    setState(State::Stopping);
    return;
  }
  finishStop();
}

void ServiceRunner::finishStop() {
  m_askedStartPending = false;
  // The exchange writes the stop line once per logged start, even if finishStop runs twice.
  if (std::exchange(m_startLogged, false)) {
    writeLog(startStopLogLine(false, now()));
    if (m_status) m_status->serviceStopped();
  }
  setState(State::Off);
}

quint64 ServiceRunner::testConnection(const ConnectionSettings& connection) {
  if (m_state != State::Off) return 0;
  // Ids only grow, so a window compares the result's requestId with its own to ignore answers to
  // other tests.
  const quint64 requestId = ++m_lastTestId;
  // A fresh StopRequest for each test, so cancelConnectionTest reaches only the latest one. The
  // lambda's shared_ptr keeps the request alive after it is replaced.
  m_testStop = std::make_shared<StopRequest>();
  onWorker([this, connection, requestId, stop = m_testStop](PrintService& service) {
    const StopRequestScope stopScope(*stop);
    ConnectionTestResult result;
    result.requestId = requestId;
    try {
      const PrintService::ConnectionProbe found = service.testConnection(connection);
      result.firstCertificate = found.firstCertificate;
      result.storeName = found.storeName;
      result.storeIdMissing = found.storeIdMissing;
    } catch (const CertificateChangedError& e) {
      result.error = errorText(e);
      result.certificateChanged = true;
      result.trustedCertificate = e.trusted();
      result.presentedCertificate = e.presented();
    } catch (const std::exception& e) {
      result.error = errorText(e);
      // Empty error means success, so a failure whose text is empty still gets a fixed text.
      if (result.error.isEmpty()) result.error = QStringLiteral("erro desconhecido");
    }
    onUiThread([this, result] { emit connectionTested(result); });
  });
  return requestId;
}

void ServiceRunner::cancelConnectionTest() {
  if (m_testStop) m_testStop->request();
}

void ServiceRunner::requestReprint(const QString& orderId, const QString& code) {
  // Queued before tickSoon's tick, so that tick's runTick already sees the request.
  onWorker([orderId, code](PrintService& service) { service.requestReprint(orderId, code); });
  tickSoon();
}

void ServiceRunner::requestResume(const QString& orderId, const QString& code) {
  onWorker([orderId, code](PrintService& service) { service.requestResume(orderId, code); });
  tickSoon();
}

void ServiceRunner::requestMarkWithoutPrinting(const QString& orderId, const QString& code) {
  onWorker([orderId, code](PrintService& service) { service.requestMarkWithoutPrinting(orderId, code); });
  tickSoon();
}

void ServiceRunner::tickSoon() {
  // Done by the next cycle; at once when the service is online and idle.
  if (m_state == State::Online && !m_cycleRunning) {
    // Drops the armed single-shot timer; onCycleEnded arms it again after this cycle.
    m_timer.stop();
    tick();
  }
}

void ServiceRunner::tick() {
  // One cycle at a time. Ticks that arrive while one runs, or after a stop, are dropped, not
  // queued.
  if (m_cycleRunning || m_state == State::Off || m_state == State::Stopping) return;
  setCycleRunning(true);
  // Only the first tick of an asked start connects without running a cycle.
  const bool connectOnly = std::exchange(m_connectOnly, false);
  onWorker([this, connectOnly](PrintService& service) {
    const StopRequestScope stopScope(m_stop);
    // Throttled on the worker. The first call passes because the timer is not valid yet. For
    // example, calls at 0, 300 and 1200 ms emit progressMade at 0 and 1200.
    const WorkProgressScope progress([this] {
      if (m_sinceProgress.isValid() && m_sinceProgress.elapsed() < kProgressEveryMs) return;
      m_sinceProgress.start();
      onUiThread([this] { emit progressMade(); });
    });
    const auto log = [this](const QString& line) { onUiThread([this, line] { emit logLine(line); }); };
    const auto report = [this](PrintService::TickReport r) {
      onUiThread([this, r = std::move(r)] { onTickReport(r); });
    };
    bool jobsWaiting = false;
    try {
      service.runTick(
          log,
          [&](PrintService::TickReport r) {
            // True if any report of this tick had jobs waiting in CUPS.
            jobsWaiting = jobsWaiting || r.jobsWaiting;
            report(std::move(r));
          },
          connectOnly);
    } catch (const std::exception& e) {
      // The tick is where a failure of the service's own ends: logged, the next tick goes on.
      if (!isStopped(e)) log(stampedLogLine(errorText(e), service.now()));
    }
    // Posted even after an exception, so m_cycleRunning is always cleared and the next tick can be
    // armed.
    onUiThread([this, jobsWaiting] { onCycleEnded(jobsWaiting); });
  });
}

void ServiceRunner::onTickReport(const PrintService::TickReport& report) {
  // Kept for onCycleEnded, which decides an asked start from the last report's connected flag.
  m_lastReport = report;
  if (!report.firstCertificate.isEmpty()) emit certificateFirstSeen(report.firstCertificate);
  // During an asked start or a stop, reports change neither the state nor the recorder. A first
  // certificate is still passed on.
  if (m_askedStartPending || m_state == State::Stopping || m_state == State::Off) return;
  if (m_status) m_status->tickReported(report);
  if (!report.connectError.isEmpty()) {
    setState(State::NoConnection);
  } else if (report.connected && !report.cycleError.isEmpty()) {
    // The exchange logs each new error only once. For example, errors A, A, B log A and then B,
    // and going Online clears it so A would be logged again.
    if (std::exchange(m_reportedCycleError, report.cycleError) != report.cycleError)
      writeLog(stampedLogLine(QStringLiteral("Os pedidos não estão sendo impressos: ") + report.cycleError,
                              now()));
    setState(State::Failing);
  } else if (report.connected) {
    // A connect's report says nothing of the cycles: a failing service stays so until one runs.
    if (m_state != State::Failing || report.printersRead) {
      m_reportedCycleError.clear();
      setState(State::Online);
    }
  } else if (m_state == State::Online || m_state == State::Failing)
    setState(State::NoConnection);  // lost during the cycle
  if (report.printersRead) {
    emit printerStatesRead(report.printers);
    // Logs only the lines the printer state log gives for these states.
    for (const QString& change : m_printerStateLog.linesFor(report.printers))
      writeLog(stampedLogLine(change, now()));
  }
}

void ServiceRunner::onCycleEnded(bool jobsWaiting) {
  // Resets the stored report so that the next cycle starts with an empty one.
  const PrintService::TickReport report = std::exchange(m_lastReport, {});
  if (m_status && m_startLogged) m_status->cycleEnded();
  setCycleRunning(false);
  if (m_state == State::Stopping) {
    finishStop();
    return;
  }
  if (m_state == State::Off) return;
  if (std::exchange(m_askedStartPending, false)) {
    // A failed asked start goes Off without a start or stop line and reports the connect error.
    if (!report.connected) {
      setState(State::Off);
      emit startFailed(report.connectError);
      return;
    }
    markStarted();
    setState(State::Online);
    // The connect-only tick is followed at once by a full cycle.
    tick();  // the first cycle at once
    return;
  }
  // Jobs still in CUPS: their orders are marked a moment later, not a whole interval later.
  m_timer.start(jobsWaiting ? std::min(kFollowUpMs, m_interval) : m_interval);
}

void ServiceRunner::markStarted() {
  m_startLogged = true;
  writeLog(startStopLogLine(true, now()));
  if (m_status) m_status->serviceStarted();
}

void ServiceRunner::setState(State state) {
  // Listeners hear only real changes. setCycleRunning, by contrast, emits on every call.
  if (m_state == state) return;
  m_state = state;
  emit stateChanged(state);
}

void ServiceRunner::setCycleRunning(bool running) {
  m_cycleRunning = running;
  emit cycleRunningChanged(running);
}

void ServiceRunner::writeLog(const QString& line) { emit logLine(line); }

}  // namespace impresso
