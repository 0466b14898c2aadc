#pragma once
// The configure command: what the three settings windows store, from the command line, so that a
// store can be set up by script. The connection goes to settings.sdb of the working folder, the
// print settings to the user's registry store.
#include <QTextStream>

#include "cli/command_line.h"

namespace impresso::cli {

// Reads the password (standard input or an owner-only file), enters the store folder when asked,
// stores what was given, then shows and checks as asked. Results go to out, notes (printers not
// installed) to notes. Throws Error (in Portuguese) when the password cannot be read, a store
// cannot be written or, with --check, the store's orders cannot be read.
void configure(const ConfigureOptions& options, QTextStream& out, QTextStream& notes);

}  // namespace impresso::cli
