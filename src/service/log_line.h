#pragma once
// The service's log lines as the window shows them.
#include <QDateTime>
#include <QString>

namespace impresso {

// The text with the time stamp in front ("dd-mm-yy hh:mm:ss - "); a blank line stays blank.
QString stampedLogLine(const QString& text, const QDateTime& now);

}  // namespace impresso
