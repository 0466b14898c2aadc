#pragma once
// What the running service last knew of itself, for people and monitoring outside the window: the
// status file in the store folder ("impresso-status.json") that `impresso status` reads, and the
// metrics a monitoring system collects.
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

namespace impresso {

enum class ServiceState { Off, Connecting, Online, NoConnection, Stopping, Failing };

// "off", "connecting", "online", "no-connection", "stopping": the status file's and the
// metrics' names.
QString serviceStateName(ServiceState state);

// A configured printer slot and its printer as CUPS last reported it.
struct SlotStatus {
  int slot = 1;         // 1, 2, 3 as the settings window numbers them
  QString printer;      // the CUPS queue
  QString state;        // "idle", "processing", "stopped", "not-found"; "unknown" when CUPS did not answer
  QString stateText;    // as the window shows it ("pronta", "sem papel", "com erro (...)", ...)
  QStringList reasons;  // CUPS printer-state-reasons, "none" left out
};

struct ServiceStatus {
  qint64 pid = 0;     // the process that wrote it
  QDateTime updated;  // when it was written
  ServiceState state = ServiceState::Off;
  bool connected = false;  // the order database answered at the last tick
  std::vector<SlotStatus> printers;
  std::optional<int> ordersWaiting;    // none: not known to the writer
  int printedToday = 0;                // orders marked printed since local midnight (the journal's)
  std::optional<int> failuresWaiting;  // orders that wait for a person; none: not known
  qint64 cycles = 0;                   // completed cycles since the start
  qint64 printedTotal = 0;             // orders printed since the start
  QDateTime lastCycle;                 // end of the last completed cycle; invalid before the first
  QDateTime lastError;                 // invalid when there was none since the start
  QString lastErrorText;

  // A slot's printer counts as ready when it takes and prints jobs: idle or printing, no error.
  static bool isReady(const SlotStatus& slot);
};

inline constexpr char kStatusFileName[] = "impresso-status.json";
// The status file's layout: raised when a key changes meaning or goes away (adding one does not).
// A file without "schema" was written by a service before it had one, in the layout of schema 1.
inline constexpr int kStatusSchema = 1;
inline constexpr char kMetricsFileName[] = "impresso.prom";

// The status as the status file holds it: a JSON object, times in UTC (ISO 8601).
QByteArray statusToJson(const ServiceStatus& status);
// Throws Error when the text is not a status file (damaged, cut short, another program's) or
// one of a newer schema than this program knows.
ServiceStatus statusFromJson(const QByteArray& json);

// Written whole or not at all, readable by the owner alone (as the store's other files); throws
// Error.
void writeStatusFile(const QString& path, const ServiceStatus& status);

}  // namespace impresso
