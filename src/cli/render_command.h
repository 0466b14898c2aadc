#pragma once
// The render command: one receipt composed from an order file and laid out as the printer gets
// it, written as PDF, PNG or text, or as the ESC/POS bytes a raw queue's printer gets. No
// database, no printer, no window.
#include "cli/command_line.h"

namespace impresso::cli {

// The resolution of the PNG output: the thermal printers' 8 dots per millimetre.
inline constexpr double kImageDpi = 203;

// Throws Error (in Portuguese) when the order file, the template, the composition or the output
// fails. Needs a QGuiApplication (fonts), except for the ESC/POS bytes (a QCoreApplication).
void renderReceipt(const RenderOptions& options);

}  // namespace impresso::cli
