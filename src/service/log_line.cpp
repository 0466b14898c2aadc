/*
 * Prefixes log text with a date-time stamp through the regional settings' formatter, and builds
 * the dated start and stop lines from fixed patterns.
 */
#include "service/log_line.h"

#include "common/text.h"
#include "platform/regional_settings.h"

namespace impresso {

QString stampedLogLine(const QString& text, const QDateTime& now) {
  // Text that trimControl leaves empty is returned unchanged, with no stamp.
  if (trimControl(text).isEmpty()) return text;
  return regionalSettings().formatDateTime(QStringLiteral("dd-mm-yy hh:mm:ss\" - \""), now) + text;
}

QString startStopLogLine(bool started, const QDateTime& now) {
  // Dated like the order lines, without their dash.
  static const QString startPattern = QStringLiteral("dd-mm-yy hh:mm:ss\" Serviço iniciado");
  static const QString stopPattern = QStringLiteral("dd-mm-yy hh:mm:ss\" Serviço Parado");
  return regionalSettings().formatDateTime(started ? startPattern : stopPattern, now);
}

}  // namespace impresso
