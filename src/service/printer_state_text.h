#pragma once
// A printer's state from CUPS as the operator reads it, in Portuguese.
#include <QString>

#include "printing/cups_jobs.h"

namespace impresso {

// "pronta", "imprimindo", "pausada", "não encontrada"; a receipt printer's own troubles in the
// staff's words: "sem papel", "tampa aberta", "offline" (joined when there are several),
// "pouco papel"; any other error as "com erro (papel enroscado, ...)". A reason that stops
// printing wins over the queue's own state; reasons without a Portuguese name keep CUPS's keyword.
QString printerStateText(const PrinterStatus& status);

}  // namespace impresso
