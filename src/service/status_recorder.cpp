/*
 * Holds one ServiceStatus, updates it from the service's lifecycle calls and tick reports, and
 * writes the status file and, when a metrics folder is set, the metrics file. Only serviceStarted,
 * cycleEnded, serviceStopping and serviceStopped write; tickReported and orderPrinted change the
 * status in memory for the next write. Each write stamps the update time from the clock, which
 * defaults to the current local time.
 */
#include "service/status_recorder.h"

#include <QCoreApplication>
#include <exception>

#include "common/error.h"
#include "service/status_metrics.h"

namespace impresso {
namespace {

QString cupsStateName(const std::optional<PrinterStatus>& cups) {
  // No CUPS answer gives unknown; NotFound, and any value the switch does not name, gives
  // not-found.
  if (!cups) return QStringLiteral("unknown");
  switch (cups->state) {
    case PrinterState::Idle:
      return QStringLiteral("idle");
    case PrinterState::Processing:
      return QStringLiteral("processing");
    case PrinterState::Stopped:
      return QStringLiteral("stopped");
    case PrinterState::NotFound:
      break;
  }
  return QStringLiteral("not-found");
}

}  // namespace

StatusRecorder::StatusRecorder(QString statusFile, QString metricsFolder, LogSink log, Clock clock)
    : m_statusFile(std::move(statusFile)),
      m_metricsFolder(std::move(metricsFolder)),
      m_log(std::move(log)),
      m_clock(std::move(clock)) {
  if (!m_clock) m_clock = [] { return QDateTime::currentDateTime(); };
  m_status.pid = QCoreApplication::applicationPid();
}

void StatusRecorder::serviceStarted() {
  m_status.state = ServiceState::Connecting;
  m_status.connected = false;
  // The counters restart here, but the day's count, the waiting counts and the printers keep their
  // last values.
  m_status.cycles = 0;
  m_status.printedTotal = 0;
  m_status.lastError = {};
  m_status.lastErrorText.clear();
  write();
}

void StatusRecorder::tickReported(const PrintService::TickReport& report) {
  const QDateTime now = m_clock();
  // The first matching case sets the state. A tick that is not connected and reports no error
  // changes the state only when it was Online, so Connecting stays Connecting.
  if (!report.connectError.isEmpty()) {
    m_status.state = ServiceState::NoConnection;
    noteError(report.connectError, now);
  } else if (report.connected && !report.cycleError.isEmpty()) {
    // Connected, but no order can be handled: never "online" for monitoring.
    m_status.state = ServiceState::Failing;
    noteError(report.cycleError, now);
  } else if (report.connected) {
    m_status.state = ServiceState::Online;
  } else if (m_status.state == ServiceState::Online) {
    m_status.state = ServiceState::NoConnection;  // lost during the cycle
    noteError(QStringLiteral("conexão com o banco de dados perdida"), now);
  }
  m_status.connected = report.connected;
  // An absent waiting-orders or printed-today value keeps the old one, but an absent failures
  // count replaces it and shows as NaN in the metrics.
  if (report.countsRead) {
    // Orders waiting stay as the last cycle that read them saw them.
    if (report.ordersWaiting) m_status.ordersWaiting = report.ordersWaiting;
    if (report.printedToday) m_status.printedToday = *report.printedToday;
    m_status.failuresWaiting = report.failuresWaiting;
  }
  if (!report.printersRead) return;
  m_status.printers.clear();
  for (const PrintService::PrinterReport& printer : report.printers)
    m_status.printers.push_back({int(printer.slot) + 1, printer.printer, cupsStateName(printer.cups),
                                 printer.state, printer.cups ? printer.cups->reasons : QStringList()});
}

void StatusRecorder::orderPrinted() {
  const QDateTime now = m_clock();
  // The day's count starts over at the first order of a new day, and at every write (below).
  if (m_status.updated.isValid() && m_status.updated.date() != now.date()) m_status.printedToday = 0;
  m_status.updated = now;
  ++m_status.printedToday;
  ++m_status.printedTotal;
}

void StatusRecorder::cycleEnded() {
  m_status.lastCycle = m_clock();
  ++m_status.cycles;
  write();
}

void StatusRecorder::serviceStopping() {
  m_status.state = ServiceState::Stopping;
  write();
}

void StatusRecorder::serviceStopped() {
  m_status.state = ServiceState::Off;
  m_status.connected = false;
  write();
}

void StatusRecorder::noteError(const QString& text, const QDateTime& when) {
  m_status.lastError = when;
  m_status.lastErrorText = text;
}

void StatusRecorder::write() {
  const QDateTime now = m_clock();
  if (m_status.updated.isValid() && m_status.updated.date() != now.date()) m_status.printedToday = 0;
  m_status.updated = now;
  try {
    writeStatusFile(m_statusFile, m_status);
    if (!m_metricsFolder.isEmpty()) writeMetricsFile(m_metricsFolder, m_status);
    m_reportedWriteError.clear();
  } catch (const std::exception& e) {
    const QString why = errorText(e);
    // The same failure text is logged only once, until a successful write clears it, so a folder
    // that stays unwritable does not fill the log each cycle.
    if (why == m_reportedWriteError) return;
    m_reportedWriteError = why;
    if (m_log) m_log(QStringLiteral("Estado do serviço não gravado: ") + why);
  }
}

}  // namespace impresso
