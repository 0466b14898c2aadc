/*
 * Rewrites each C0, DEL and C1 code unit of a copy to '?', sparing newlines only when the caller
 * asks.
 */
#include "cli/terminal_text.h"

namespace impresso::cli {

QString terminalText(const QString& text, LineBreaks lineBreaks) {
  QString safe = text;
  for (QChar& c : safe) {
    const char16_t u = c.unicode();
    const bool control = u < 0x20 || (u >= 0x7f && u <= 0x9f);
    if (control && !(u == u'\n' && lineBreaks == LineBreaks::Keep)) c = u'?';
  }
  return safe;
}

}  // namespace impresso::cli
