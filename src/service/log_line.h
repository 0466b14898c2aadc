#pragma once
// The service's log lines as the window shows them.
#include <QDateTime>
#include <QString>

namespace impresso {

// The text with the time stamp in front ("dd-mm-yy hh:mm:ss - "); a blank line stays blank.
QString stampedLogLine(const QString& text, const QDateTime& now);
// The line written when the service is started or stopped.
QString startStopLogLine(bool started, const QDateTime& now);

}  // namespace impresso
