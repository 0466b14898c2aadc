#pragma once
// Receipt text in code page 860 (Portuguese), the character table ESC/POS printers select with
// ESC t 3.
#include <QByteArray>
#include <QStringView>

namespace impresso {

// Appends the text's characters as code page 860 bytes. Control characters (below 32, 127 and
// 128 to 159) and invisible format characters are dropped, so every byte appended is 32 or above
// and never 127: no text can become a printer command. A character outside the code page becomes
// its letter without the accent when it has one ("ë" → "e"), a plain form of a few typographic
// marks (curly quotes, dashes), else "?". Line breaks are the caller's business (they are control
// characters here). Expects text in composed form (NFC) for accented letters to map directly.
void appendCodePage860(QStringView text, QByteArray& out);

}  // namespace impresso
