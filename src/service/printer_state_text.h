#pragma once
// A printer's state from CUPS as the operator reads it, in Portuguese.
#include <QString>

#include "printing/cups_jobs.h"

namespace impresso {

// "pronta", "imprimindo", "pausada", "com erro (sem papel)", "com erro (tampa aberta)",
// "pronta (pouco papel)", "não encontrada"... A reason that stops printing wins over the queue's
// own state; reasons without a Portuguese name keep CUPS's keyword.
QString printerStateText(const PrinterStatus& status);

}  // namespace impresso
