#pragma once
// The printer add command: makes a CUPS queue on the impresso-escpos backend for an ESC/POS
// receipt printer on the network or on USB, as "lpadmin -p NOME -E -v URI -m raw" does.
#include <QString>

#include "cli/command_line.h"

namespace impresso::cli {

// Checks the name and the address, runs lpadmin (its arguments as a list, never through a shell)
// and returns the line to show. Throws Error (in Portuguese) when the name or address is not
// usable, lpadmin is missing, the user lacks the rights lpadmin needs, the backend is not
// installed or CUPS refuses.
QString addPrinter(const PrinterAddOptions& options);

// A queue name CUPS and the shell take as it stands: letters, digits, '_', '-' and '.', at most
// 127 characters.
bool isQueueName(const QString& name);

}  // namespace impresso::cli
