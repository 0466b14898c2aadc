#pragma once
// Keeps the running service's status from what its ticks report and writes it after each cycle:
// the status file and, when a folder is given, the metrics file. Lives on the thread that owns the
// service (the window's or the headless service's); a file that cannot be written is logged once
// per distinct failure and never stops the service.
#include <QDateTime>
#include <QString>
#include <functional>

#include "service/print_service.h"
#include "service/service_status.h"

namespace impresso {

class StatusRecorder {
 public:
  using Clock = std::function<QDateTime()>;
  using LogSink = std::function<void(const QString& line)>;

  // statusFile: where the status file goes; metricsFolder: where impresso.prom goes (empty: none).
  StatusRecorder(QString statusFile, QString metricsFolder, LogSink log, Clock clock = {});

  void serviceStarted();  // connecting; written
  void tickReported(const PrintService::TickReport& report);
  void orderPrinted();
  void cycleEnded();       // written
  void serviceStopping();  // written
  void serviceStopped();   // off; written

  void setMetricsFolder(const QString& folder) { m_metricsFolder = folder; }
  const ServiceStatus& status() const { return m_status; }

 private:
  void write();
  void noteError(const QString& text, const QDateTime& when);

  QString m_statusFile;
  QString m_metricsFolder;
  LogSink m_log;
  Clock m_clock;
  ServiceStatus m_status;
  QString m_reportedWriteError;
};

}  // namespace impresso
