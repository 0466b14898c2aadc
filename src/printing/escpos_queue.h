#pragma once
// Making a CUPS queue on the impresso-escpos backend for an ESC/POS receipt printer on the network
// or on USB, as "lpadmin -p NOME -E -v URI -m raw" does: the command line's "printer add" and the
// print settings window share it.
#include <QString>

namespace impresso {

// A queue name CUPS and the shell take as it stands: letters, digits, '_', '-' and '.', at most
// 127 characters.
bool isQueueName(const QString& name);

// The backend's URI for an address as a person types it: "HOST", "HOST:PORTA", "[IPv6]:PORTA", a
// bare IPv6 address, a device file "/dev/usb/lp0", or an impresso-escpos URI as it stands. The
// result is not checked: addEscPosQueue() does that.
QString escPosUri(const QString& address);

// Whether lpadmin may ask for a password on the terminal it was started from. A window has no one
// at that terminal: there lpadmin runs without one and fails at once when the rights are missing.
enum class PasswordPrompt { Terminal, Never };

// Checks the name and the URI, runs lpadmin (its arguments as a list, never through a shell) and
// returns the line to show. Throws Error (in Portuguese) when the name or URI is not usable,
// lpadmin is missing, the user lacks the rights lpadmin needs, the backend is not installed or
// CUPS refuses. The scheduler is CUPS_SERVER's or the default one.
QString addEscPosQueue(const QString& name, const QString& uri,
                       PasswordPrompt prompt = PasswordPrompt::Terminal);

// Why lpadmin failed, in Portuguese, from what it wrote on its standard error (C locale).
QString lpadminFailureText(const QString& lpadminSaid);

}  // namespace impresso
