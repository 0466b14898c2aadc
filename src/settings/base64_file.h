#pragma once
// Files as standard Base64 text (one line, "=" padding) and back, for the icon and logo kept in
// the settings database.
#include <QString>

namespace impresso {

// The file's bytes as Base64; empty text when the file does not exist. A file that exists but
// cannot be read throws Error.
QString fileToBase64(const QString& fileName);

// Decodes the text and writes the bytes to the file, creating or replacing it. The file is
// replaced only once all bytes are written. Line breaks and blanks in the text are ignored;
// any other character outside the Base64 alphabet throws Error and leaves the file as it was.
void base64ToFile(const QString& base64, const QString& fileName);

}  // namespace impresso
