#pragma once
// What the settings are called where a technician reads them: the printer slots' titles and the
// note on printers that are not installed. Shared by the print settings window and configure.
#include <QString>
#include <QStringList>

#include "settings/print_settings.h"

namespace impresso {

// "Impressão 1", "Impressão 2", "Impressora Totem".
QString slotTitle(PrinterSlot slot);

// "A impressora "X" de "Impressão 2" não está instalada ...", one text for every missing printer;
// each entry of printers is already quoted with its slot.
QString missingPrintersText(const QStringList& printers);

}  // namespace impresso
