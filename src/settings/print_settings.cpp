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
  const auto opened = RegistryKey::open(kKey);
  if (!opened) return settings;
  // One reading of the store for every value.
  const RegistryValues values = opened->values();

  PrinterSettings& first = settings.printer(PrinterSlot::First);
  PrinterSettings& second = settings.printer(PrinterSlot::Second);
  PrinterSettings& totem = settings.printer(PrinterSlot::Totem);

  settings.storeId = values.readInteger(QStringLiteral("Id"));
  first.printer = values.readString(QStringLiteral("Impressora"));
  first.copies = values.readInteger(QStringLiteral("Copias"));
  first.leftMargin = values.readInteger(QStringLiteral("Margem"));
  settings.printMode = values.readInteger(QStringLiteral("Impressao"));
  settings.autoAccept = values.readInteger(QStringLiteral("ReceberAuto"));

  // The second slot is read as one group: the first failure skips the rest of it.
  guarded([&] {
    second.printer = values.readString(QStringLiteral("Impressora2"));
    second.copies = values.readInteger(QStringLiteral("Copias2"));
    second.leftMargin = values.readInteger(QStringLiteral("Margem2"));
  });
  guarded([&] { second.summary = values.readBool(QStringLiteral("Check_Resumida2")); });
  guarded([&] { totem.printer = values.readString(QStringLiteral("Impressora3")); });
  guarded([&] { totem.copies = values.readInteger(QStringLiteral("Copias3")); });
  guarded([&] { totem.leftMargin = values.readInteger(QStringLiteral("Margem3")); });
  guarded([&] { totem.summary = values.readBool(QStringLiteral("Check_Resumida3")); });
  guarded([&] { settings.additionalsLayout = values.readInteger(QStringLiteral("QuebraLinha")); });
  guarded([&] {
    settings.printAdditionalDescriptions = values.readInteger(QStringLiteral("ImprimirDescricaoAdicional"));
  });
  guarded([&] { first.summary = values.readBool(QStringLiteral("Check_Resumida1")); });
  // Keys written before the paper width existed were for 80 mm printers.
  settings.paperWidth = 80;
  guarded([&] { settings.paperWidth = values.readInteger(QStringLiteral("TamanhoPapel")); });
  // Keys written before the ESC/POS choice existed printed through the drivers.
  guarded([&] { first.escPos = values.readBool(QStringLiteral("EscPos")); });
  guarded([&] { second.escPos = values.readBool(QStringLiteral("EscPos2")); });
  guarded([&] { totem.escPos = values.readBool(QStringLiteral("EscPos3")); });
  return settings;
}

bool PrintSettings::save() const {
  const auto key = RegistryKey::create(kKey);
  if (!key) return false;
  const PrinterSettings& first = printer(PrinterSlot::First);
  const PrinterSettings& second = printer(PrinterSlot::Second);
  const PrinterSettings& totem = printer(PrinterSlot::Totem);
  // One atomic replacement of the store: a save cut short leaves the previous values whole.
  RegistryBatch batch;
  batch.setInteger(QStringLiteral("Id"), storeId);
  batch.setString(QStringLiteral("Impressora"), first.printer);
  batch.setInteger(QStringLiteral("Copias"), first.copies);
  batch.setInteger(QStringLiteral("Margem"), first.leftMargin);
  batch.setInteger(QStringLiteral("Impressao"), printMode);
  batch.setInteger(QStringLiteral("ReceberAuto"), autoAccept);
  batch.setString(QStringLiteral("Impressora2"), second.printer);
  batch.setInteger(QStringLiteral("Copias2"), second.copies);
  batch.setInteger(QStringLiteral("Margem2"), second.leftMargin);
  batch.setBool(QStringLiteral("Check_Resumida2"), second.summary);
  batch.setString(QStringLiteral("Impressora3"), totem.printer);
  batch.setInteger(QStringLiteral("Copias3"), totem.copies);
  batch.setInteger(QStringLiteral("Margem3"), totem.leftMargin);
  batch.setBool(QStringLiteral("Check_Resumida3"), totem.summary);
  batch.setInteger(QStringLiteral("QuebraLinha"), additionalsLayout);
  batch.setInteger(QStringLiteral("ImprimirDescricaoAdicional"), printAdditionalDescriptions);
  batch.setBool(QStringLiteral("Check_Resumida1"), first.summary);
  batch.setInteger(QStringLiteral("TamanhoPapel"), paperWidth);
  batch.setBool(QStringLiteral("EscPos"), first.escPos);
  batch.setBool(QStringLiteral("EscPos2"), second.escPos);
  batch.setBool(QStringLiteral("EscPos3"), totem.escPos);
  key->write(batch);
  return true;
}

bool PrintSettings::hasPrinter() const {
  return std::any_of(printers.begin(), printers.end(),
                     [](const PrinterSettings& p) { return !trimControl(p.printer).isEmpty(); });
}

}  // namespace impresso
