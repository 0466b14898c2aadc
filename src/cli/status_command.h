#pragma once
// The status command: what the service of a store folder last wrote of itself, and whether it is
// running at all, for a person (text) or a script (JSON).
#include <QDateTime>
#include <QString>

namespace impresso::cli {

struct StatusOptions {
  bool json = false;
};

// The status written longer ago than this, by a service that runs, means it is stuck in a cycle:
// the systemd unit's watchdog time, past the slowest sound cycle.
inline constexpr int kStaleStatusSeconds = 300;

// The exit codes of `impresso status`, as an init script's status action gives them (LSB): the
// service runs here and its status is current; it does not run here; nothing sure can be said
// (its status file cannot be read, or it runs but has not written its status for too long).
inline constexpr int kStatusRunning = 0;
inline constexpr int kStatusNotRunning = 3;
inline constexpr int kStatusUnknown = 4;

// The layout of `impresso status --json`: raised when a key changes meaning or goes away.
inline constexpr int kStatusOutputSchema = 1;

// What `impresso status` says about a folder, printed, and its exit code. now: the time to judge
// the status by.
struct StatusAnswer {
  QString out;
  int exitCode = 0;
};
StatusAnswer statusAnswer(const QString& folder, const StatusOptions& options, qint64 runningPid,
                          const QDateTime& now);

// The status of the folder's service, the one holding the user's single-instance lock.
int runStatus(const QString& folder, const StatusOptions& options);

}  // namespace impresso::cli
