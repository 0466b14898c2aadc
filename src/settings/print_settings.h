#pragma once
// The print settings: 21 values under HKEY_CURRENT_USER\Software\Talvessa\Parametros. An instance
// is a snapshot taken when it was loaded; holders replace it rather than refresh it.
#include <QString>
#include <array>

#include "common/text.h"

namespace impresso {

// The printer slots: two for every order, and the totem printer that takes table orders alone.
enum class PrinterSlot { First = 0, Second = 1, Totem = 2 };

// One printer slot ("Impressora", "Copias", "Margem", "Check_Resumida1", "EscPos" and their 2 and 3
// forms).
struct PrinterSettings {
  QString printer;  // CUPS queue; empty (or blanks) leaves the slot unused
  qint32 copies = 0;
  qint32 leftMargin = 0;  // millimetres
  bool summary = false;   // without prices, delivery and values
  bool escPos = false;    // ESC/POS bytes on a raw queue instead of the template's PDF

  // The slot names a printer; blanks and control characters alone name none.
  bool isConfigured() const { return !trimControl(printer).isEmpty(); }
};

// How the additionals of an item are laid out ("QuebraLinha"): each category's name on a line of
// its own, then its additionals joined on one line or one per line; or every additional joined on
// one line without category names.
enum class AdditionalsLayout { JoinedByCategory = 0, OnePerLine = 1, Joined = 2 };

struct PrintSettings {
  // Loads the stored values; throws Error when one of the required values is missing or of the
  // wrong type (no half-loaded record reaches the caller). A profile that never saved the
  // settings gets every default.
  static PrintSettings load();
  // Writes all 21 values in one atomic replacement of the store: all of them or none. False when
  // the key can be neither opened nor created; throws Error "Failed to set data for 'Id'" (the
  // first value) when the store cannot be written.
  bool save() const;
  // What to tell the person who saved when save() returned false.
  static QString saveFailedText();

  PrinterSettings& printer(PrinterSlot slot) { return printers[static_cast<int>(slot)]; }
  const PrinterSettings& printer(PrinterSlot slot) const { return printers[static_cast<int>(slot)]; }
  // True when at least one slot names a printer (a blank name is no printer).
  bool hasPrinter() const;

  qint32 storeId = 0;  // "Id": the store's company id on the platform
  std::array<PrinterSettings, 3> printers;
  // The flags are stored as 1 (true) or 0; any value but 1 reads as false.
  bool printDirectly = false;         // "Impressao": print straight to the printers, else preview
  bool receiveAutomatically = false;  // "ReceberAuto": a printed order is also marked accepted
  AdditionalsLayout additionalsLayout = AdditionalsLayout::JoinedByCategory;  // "QuebraLinha"
  bool printAdditionalDescriptions = false;                                   // "ImprimirDescricaoAdicional"
  qint32 paperWidth = 0;  // "TamanhoPapel": 80 or 58 (millimetres)
};

}  // namespace impresso
