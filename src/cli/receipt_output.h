#pragma once
// The render command's part that needs no database: an order file composed into a receipt, and a
// composed receipt written as PDF, PNG, text or ESC/POS. The command-line program runs it with
// Qt Core alone: PDF through its own writer, text and ESC/POS with no font at all.
#include <QString>
#include <QStringList>

#include "cli/command_line.h"
#include "orders/order_row.h"
#include "settings/print_settings.h"

namespace impresso::cli {

// The resolution of the PNG output: the thermal printers' 8 dots per millimetre.
inline constexpr double kImageDpi = 203;

// Whether the output is drawn with fonts (PDF, PNG): through Qt it then needs a QGuiApplication;
// text and ESC/POS need a QCoreApplication only.
bool outputNeedsFonts(OutputKind output);

// Writes a composed receipt to options.outFile in options.output, laid out as a printer slot
// with margin 0 gets it. Throws Error (in Portuguese).
using ReceiptWriter = void (*)(const QString& receipt, int paperWidth, const RenderOptions& options);

// The lines the dispatch cycle would compose for a printer slot with these settings, paper and
// mode. Throws Error.
QStringList slotReceipt(const OrderRow& row, CategoryNames& categories, const PrintSettings& settings,
                        int paperWidth, bool summary);

// A ReceiptWriter with Qt's layout and drawing (receipt_drawing.cpp, Qt Gui): every output.
void writeReceipt(const QString& receipt, int paperWidth, const RenderOptions& options);
// A ReceiptWriter with Qt Core alone: text, ESC/POS, and PDF through the program's own writer,
// which throws NeedsFontLayout (reports/monospaced_layout.h) for a receipt it cannot lay out as
// Qt would. Not PNG.
void writeReceiptWithoutQtGui(const QString& receipt, int paperWidth, const RenderOptions& options);
// The bytes a raw queue's printer gets for the receipt, with margin 0; no template.
void writeEscPos(const QString& receipt, const RenderOptions& options);

// The render command for an order file (options.orderFile). Throws Error (in Portuguese).
void renderOrderFile(const RenderOptions& options, ReceiptWriter writeReceipt);

}  // namespace impresso::cli
