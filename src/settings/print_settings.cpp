#include "settings/print_settings.h"

#include <algorithm>

#include "common/error.h"
#include "common/text.h"
#include "platform/registry.h"

namespace impresso {
namespace {

const QString kKey = QStringLiteral("Software\\Talvessa\\Parametros");

// The optional values: a registry failure leaves what the caller set before.
template <typename Read>
void guarded(Read&& read) {
  try {
    read();
  } catch (const Error&) {
  }
}

}  // namespace

PrintSettings PrintSettings::load() {
  PrintSettings settings;
  // A profile that never saved the settings keeps every default, paper width 0 included.
  const auto key = RegistryKey::open(kKey);
  if (!key) return settings;

  PrinterSettings& first = settings.printer(PrinterSlot::First);
  PrinterSettings& second = settings.printer(PrinterSlot::Second);
  PrinterSettings& totem = settings.printer(PrinterSlot::Totem);

  settings.storeId = key->readInteger(QStringLiteral("Id"));
  first.printer = key->readString(QStringLiteral("Impressora"));
  first.copies = key->readInteger(QStringLiteral("Copias"));
  first.leftMargin = key->readInteger(QStringLiteral("Margem"));
  settings.printMode = key->readInteger(QStringLiteral("Impressao"));
  settings.autoAccept = key->readInteger(QStringLiteral("ReceberAuto"));

  // The second slot is read as one group: the first failure skips the rest of it.
  guarded([&] {
    second.printer = key->readString(QStringLiteral("Impressora2"));
    second.copies = key->readInteger(QStringLiteral("Copias2"));
    second.leftMargin = key->readInteger(QStringLiteral("Margem2"));
  });
  guarded([&] { second.summary = key->readBool(QStringLiteral("Check_Resumida2")); });
  guarded([&] { totem.printer = key->readString(QStringLiteral("Impressora3")); });
  guarded([&] { totem.copies = key->readInteger(QStringLiteral("Copias3")); });
  guarded([&] { totem.leftMargin = key->readInteger(QStringLiteral("Margem3")); });
  guarded([&] { totem.summary = key->readBool(QStringLiteral("Check_Resumida3")); });
  guarded([&] { settings.additionalsLayout = key->readInteger(QStringLiteral("QuebraLinha")); });
  guarded([&] {
    settings.printAdditionalDescriptions = key->readInteger(QStringLiteral("ImprimirDescricaoAdicional"));
  });
  guarded([&] { first.summary = key->readBool(QStringLiteral("Check_Resumida1")); });
  // Keys written before the paper width existed were for 80 mm printers.
  settings.paperWidth = 80;
  guarded([&] { settings.paperWidth = key->readInteger(QStringLiteral("TamanhoPapel")); });
  // Keys written before the ESC/POS choice existed printed through the drivers.
  guarded([&] { first.escPos = key->readBool(QStringLiteral("EscPos")); });
  guarded([&] { second.escPos = key->readBool(QStringLiteral("EscPos2")); });
  guarded([&] { totem.escPos = key->readBool(QStringLiteral("EscPos3")); });
  return settings;
}

bool PrintSettings::save() const {
  const auto key = RegistryKey::create(kKey);
  if (!key) return false;
  const PrinterSettings& first = printer(PrinterSlot::First);
  const PrinterSettings& second = printer(PrinterSlot::Second);
  const PrinterSettings& totem = printer(PrinterSlot::Totem);
  key->writeInteger(QStringLiteral("Id"), storeId);
  key->writeString(QStringLiteral("Impressora"), first.printer);
  key->writeInteger(QStringLiteral("Copias"), first.copies);
  key->writeInteger(QStringLiteral("Margem"), first.leftMargin);
  key->writeInteger(QStringLiteral("Impressao"), printMode);
  key->writeInteger(QStringLiteral("ReceberAuto"), autoAccept);
  key->writeString(QStringLiteral("Impressora2"), second.printer);
  key->writeInteger(QStringLiteral("Copias2"), second.copies);
  key->writeInteger(QStringLiteral("Margem2"), second.leftMargin);
  key->writeBool(QStringLiteral("Check_Resumida2"), second.summary);
  key->writeString(QStringLiteral("Impressora3"), totem.printer);
  key->writeInteger(QStringLiteral("Copias3"), totem.copies);
  key->writeInteger(QStringLiteral("Margem3"), totem.leftMargin);
  key->writeBool(QStringLiteral("Check_Resumida3"), totem.summary);
  key->writeInteger(QStringLiteral("QuebraLinha"), additionalsLayout);
  key->writeInteger(QStringLiteral("ImprimirDescricaoAdicional"), printAdditionalDescriptions);
  key->writeBool(QStringLiteral("Check_Resumida1"), first.summary);
  key->writeInteger(QStringLiteral("TamanhoPapel"), paperWidth);
  key->writeBool(QStringLiteral("EscPos"), first.escPos);
  key->writeBool(QStringLiteral("EscPos2"), second.escPos);
  key->writeBool(QStringLiteral("EscPos3"), totem.escPos);
  return true;
}

bool PrintSettings::hasPrinter() const {
  return std::any_of(printers.begin(), printers.end(),
                     [](const PrinterSettings& p) { return !trimControl(p.printer).isEmpty(); });
}

}  // namespace impresso
