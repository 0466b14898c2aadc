#pragma once
// What customers type, as the receipt prints it: text, never layout. A field meant for one line
// stays on one line, a note keeps its own lines, both end after kMaxCustomerTextLength characters
// with "…", and neither can make anything bold (the result is literal text, see bold_markup.h).
#include <QString>
#include <QStringList>

namespace impresso {

// Long enough for any real note or address; a text meant to waste the roll ends here.
inline constexpr qsizetype kMaxCustomerTextLength = 500;

// A name, an address part, a phone number: each line break or other control character (with the
// ones next to it) becomes one blank.
QString customerLine(const QString& text);

// A note: its own lines, without empty ones; control characters other than line breaks become
// blanks. No lines for a note of nothing but line breaks.
QStringList customerNoteLines(const QString& text);

}  // namespace impresso
