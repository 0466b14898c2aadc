#pragma once
// Start with the session: an XDG autostart entry ($XDG_CONFIG_HOME/autostart/impresso.desktop)
// that starts the program in the folder it works in now.
#include <QString>

namespace impresso::autostart {

QString entryPath();
// Whether the session starts the program (the entry exists and is not hidden).
bool isEnabled();
// Writes the entry (atomically): the session starts program in workingDirectory. Throws Error.
void enable(const QString& program, const QString& workingDirectory);
// Removes the entry. Throws Error when it stays.
void disable();

// The entry's text. Exposed for the tests.
QString entryText(const QString& program, const QString& workingDirectory);

}  // namespace impresso::autostart
