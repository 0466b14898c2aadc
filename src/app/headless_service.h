#pragma once
// The print service without a window: the same settings, cycle and journal as the window's
// service, its log lines on the standard output, and a stop on SIGTERM or SIGINT that lets a
// running cycle end first.
#include <QObject>
#include <QString>
#include <optional>

#include "service/print_service.h"
#include "service/printer_state_log.h"
#include "service/service_controller.h"
#include "service/status_recorder.h"

namespace impresso {

class HeadlessService : public QObject {
 public:
  // metricsFolder: where the metrics file goes besides the store folder's status (empty: none).
  explicit HeadlessService(PrintService& service, const QString& metricsFolder = {});
  ~HeadlessService() override;

  // Writes the start line and runs the first tick at once; later ticks follow the interval.
  void start();
  // Stops once no cycle runs, then ends the event loop with exit code 0.
  void requestStop();

 private:
  void writeLine(const QString& line);
  void onTickReport(const PrintService::TickReport& report);
  void onCycleEnded();
  void stopNow();

  PrintService& m_service;
  ServiceController m_controller;
  PrinterStateLog m_printerStates;
  StatusRecorder m_status;
  std::optional<PrintService::TickReport> m_lastReport;
  bool m_stopRequested = false;
};

// Runs the service without a window in the working directory until a stop signal; the exit code.
// Refuses to start, with the reason on the standard error, when the template, the settings or
// the single-instance lock are missing, or when the receipts would be previewed.
int runHeadless(char* argv0, const QString& metricsFolder = {});

}  // namespace impresso
