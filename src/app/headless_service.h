#pragma once
// The print service without a window: the same settings, runner and journal as the window's
// service, its log lines on the standard output, and a stop on SIGTERM or SIGINT that lets a
// running cycle end first.

#include <QString>

namespace impresso {

// Runs the service without a window in the working directory until a stop signal; the exit code.
// Refuses to start, with the reason on the standard error, when the template, the settings or
// the single-instance lock are missing, or when the receipts would be previewed.
// metricsFolder: where the metrics file goes besides the store folder's status (empty: none).
int runHeadless(char* argv0, const QString& metricsFolder = {});

}  // namespace impresso
