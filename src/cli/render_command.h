#pragma once
// The render command: one receipt composed from an order file or an order of the store's
// database, laid out as the printer gets it, written as PDF, PNG or text, or as the ESC/POS bytes
// a raw queue's printer gets. No printer, no window.
#include "cli/command_line.h"

namespace impresso::cli {

// Throws Error (in Portuguese) when the order file or the database, the template, the composition
// or the output fails. Needs a QGuiApplication for PDF and PNG (fonts), else a QCoreApplication.
// An order file alone needs none of the database's code: see receipt_output.h.
void renderReceipt(const RenderOptions& options);

}  // namespace impresso::cli
