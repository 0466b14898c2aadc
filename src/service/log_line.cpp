#include "service/log_line.h"

#include "common/text.h"
#include "platform/regional_settings.h"

namespace impresso {

QString stampedLogLine(const QString& text, const QDateTime& now) {
  if (trimControl(text).isEmpty()) return text;
  return regionalSettings().formatDateTime(QStringLiteral("dd-mm-yy hh:mm:ss\" - \""), now) + text;
}

}  // namespace impresso
