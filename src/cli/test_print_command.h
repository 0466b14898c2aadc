#pragma once
// The test-print command: a short test receipt made by the print job (ESC/POS for a raw queue,
// the template's PDF otherwise) and submitted once to a CUPS queue, to check a printer from the
// command line. No database, no window.
#include <QString>

#include "cli/command_line.h"

namespace impresso::cli {

// Submits the test receipt and returns the line to show: the job's id and, for a paused queue,
// that the job waits. On a queue of the impresso-escpos backend a second line says the printer's
// paper and cover and whether it confirmed the receipt ("sem confirmação de papel" for a printer
// that answers no status request); a receipt the printer failed (paper out) throws Error. Throws Error (in Portuguese, with CUPS's reason) when the queue does not
// exist, does not accept jobs, the spooler cannot be reached or the template fails. Needs a
// QGuiApplication (fonts).
QString testPrint(const TestPrintOptions& options);

}  // namespace impresso::cli
