#pragma once
// Text from outside the program (the store's name, a server's error) on the technician's
// terminal: its control characters could move the cursor, rewrite earlier lines or retitle the
// window, so each becomes a visible '?'.
#include <QString>

namespace impresso::cli {

enum class LineBreaks { Neutralise, Keep };

// text with every control character (C0, DEL, C1) replaced by '?'; with LineBreaks::Keep a '\n'
// stays (for messages of several lines).
QString terminalText(const QString& text, LineBreaks lineBreaks = LineBreaks::Neutralise);

}  // namespace impresso::cli
