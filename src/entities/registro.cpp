/*
 * Loads and saves the print settings under one registry key of the current user. New makes a
 * default record and fills it through load. load resets every field and returns with the defaults
 * when the key cannot be opened. Otherwise it reads six required values that let Error escape,
 * then reads the rest under guarded, so a failed read keeps the earlier value. Save opens or
 * creates the same key and writes all 18 values back.
 */
#include "entities/registro.h"

#include "common/error.h"
#include "platform/registry.h"

namespace impresso {
namespace {

// load and Save share this path, so what Save writes is what the next New reads.
const QString kKey = QStringLiteral("Software\\Talvessa\\Parametros");

// The optional values: a registry failure leaves what the caller set before.
template <typename Read>
void guarded(Read&& read) {
  // Only Error is caught here; any other exception still leaves load and New.
  try {
    read();
  } catch (const Error&) {
  }
}

}  // namespace

std::unique_ptr<TRegistro> TRegistro::New() {
  auto registro = std::make_unique<TRegistro>();
  registro->load();  // throws before the caller ever sees a half-loaded record
  return registro;
}

void TRegistro::load() {
  *this = TRegistro();
  // A profile that never saved the settings keeps every default, paper width 0 included.
  const auto key = RegistryKey::open(kKey);
  if (!key) return;

  // These six reads are unguarded: a missing or mistyped value throws out of load, and New returns
  // nothing.
  Fid = key->readInteger(QStringLiteral("Id"));
  FImpressora = key->readString(QStringLiteral("Impressora"));
  FCopias = key->readInteger(QStringLiteral("Copias"));
  FMargem = key->readInteger(QStringLiteral("Margem"));
  FImpressao = key->readInteger(QStringLiteral("Impressao"));
  FReceberAuto = key->readInteger(QStringLiteral("ReceberAuto"));

  // Slot 1 is read as one group: the first failure skips the rest of it.
  guarded([&] {
    FImpressora2 = key->readString(QStringLiteral("Impressora2"));
    FCopias2 = key->readInteger(QStringLiteral("Copias2"));
    FMargem2 = key->readInteger(QStringLiteral("Margem2"));
  });
  // Each of these values has its own guard, so one failure never skips the next.
  guarded([&] { FCheck_Resumida2 = key->readBool(QStringLiteral("Check_Resumida2")); });
  guarded([&] { FImpressora3 = key->readString(QStringLiteral("Impressora3")); });
  guarded([&] { FCopias3 = key->readInteger(QStringLiteral("Copias3")); });
  guarded([&] { FMargem3 = key->readInteger(QStringLiteral("Margem3")); });
  guarded([&] { FCheck_Resumida3 = key->readBool(QStringLiteral("Check_Resumida3")); });
  guarded([&] { FQuebraLinha = key->readInteger(QStringLiteral("QuebraLinha")); });
  guarded([&] { FImprimirDescricaoAdicional = key->readInteger(QStringLiteral("ImprimirDescricaoAdicional")); });
  guarded([&] { FCheck_Resumida1 = key->readBool(QStringLiteral("Check_Resumida1")); });
  // Keys written before the paper width existed were for 80 mm printers.
  FTamanhoPapel = 80;
  // A readable stored width replaces the 80 set above; an unreadable one leaves 80.
  guarded([&] { FTamanhoPapel = key->readInteger(QStringLiteral("TamanhoPapel")); });
}

bool TRegistro::Save() const {
  const auto key = RegistryKey::create(kKey);
  if (!key) return false;
  // A write that throws stops Save, but the values written before it stay written.
  key->writeInteger(QStringLiteral("Id"), Fid);
  key->writeString(QStringLiteral("Impressora"), FImpressora);
  key->writeInteger(QStringLiteral("Copias"), FCopias);
  key->writeInteger(QStringLiteral("Margem"), FMargem);
  key->writeInteger(QStringLiteral("Impressao"), FImpressao);
  key->writeInteger(QStringLiteral("ReceberAuto"), FReceberAuto);
  key->writeString(QStringLiteral("Impressora2"), FImpressora2);
  key->writeInteger(QStringLiteral("Copias2"), FCopias2);
  key->writeInteger(QStringLiteral("Margem2"), FMargem2);
  key->writeBool(QStringLiteral("Check_Resumida2"), FCheck_Resumida2);
  key->writeString(QStringLiteral("Impressora3"), FImpressora3);
  key->writeInteger(QStringLiteral("Copias3"), FCopias3);
  key->writeInteger(QStringLiteral("Margem3"), FMargem3);
  key->writeBool(QStringLiteral("Check_Resumida3"), FCheck_Resumida3);
  key->writeInteger(QStringLiteral("QuebraLinha"), FQuebraLinha);
  key->writeInteger(QStringLiteral("ImprimirDescricaoAdicional"), FImprimirDescricaoAdicional);
  key->writeBool(QStringLiteral("Check_Resumida1"), FCheck_Resumida1);
  key->writeInteger(QStringLiteral("TamanhoPapel"), FTamanhoPapel);
  // True only says the key was obtained; a failed write throws instead of returning false.
  return true;
}

}  // namespace impresso
