#pragma once
// A printer's state from CUPS as the operator reads it, in Portuguese.
#include <QString>

#include "printing/cups_jobs.h"

namespace impresso {

// "pronta", "imprimindo", "pausada", "com erro (sem papel)", "não encontrada"... An error
// reason of CUPS wins over the queue's own state; reasons without a Portuguese name keep CUPS's
// keyword.
QString printerStateText(const PrinterStatus& status);

}  // namespace impresso
