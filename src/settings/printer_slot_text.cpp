/*
 * Maps each printer slot to its title and builds the note on printers that are not installed, with
 * singular wording for one entry and a joined plural list for any other count.
 */
#include "settings/printer_slot_text.h"

namespace impresso {

QString slotTitle(PrinterSlot slot) {
  switch (slot) {
    case PrinterSlot::First:
      return QStringLiteral("Impressão 1");
    case PrinterSlot::Second:
      return QStringLiteral("Impressão 2");
    case PrinterSlot::Totem:
      // Totem leaves the switch so the function returns on every path, and any value outside the
      // three enumerators also gets the totem title.
      break;
  }
  return QStringLiteral("Impressora Totem");
}

QString missingPrintersText(const QStringList& printers) {
  if (printers.size() == 1)
    return QStringLiteral(
               "A impressora %1 não está instalada neste computador; os pedidos para ela aguardam "
               "até que seja instalada.")
        .arg(printers.first());
  // All but the last entry are joined by commas, then " e " and the last: ["A", "B", "C"] gives
  // "A, B e C", and ["A", "B"] gives "A e B".
  const QString listed = printers.mid(0, printers.size() - 1).join(QStringLiteral(", ")) +
                         QStringLiteral(" e ") + printers.last();
  return QStringLiteral(
             "As impressoras %1 não estão instaladas neste computador; os pedidos para elas "
             "aguardam até que sejam instaladas.")
      .arg(listed);
}

}  // namespace impresso
