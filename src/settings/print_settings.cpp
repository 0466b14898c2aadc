#include "settings/print_settings.h"

#include <algorithm>
#include <functional>
#include <vector>

#include "common/error.h"
#include "common/text.h"
#include "platform/registry.h"

namespace impresso {
namespace {

const QString kKey = QStringLiteral("Software\\Talvessa\\Parametros");

// How a stored value is read when it is missing or of the wrong type.
enum class Need {
  Required,    // the load fails
  SecondSlot,  // the rest of the second slot's group is skipped
  Optional,    // the field keeps what it had
};

template <class Value>
using FieldOf = std::function<Value&(PrintSettings&)>;

template <class Value>
FieldOf<Value> field(Value PrintSettings::*member) {
  return [member](PrintSettings& settings) -> Value& { return settings.*member; };
}

template <class Value>
FieldOf<Value> slotField(PrinterSlot slot, Value PrinterSettings::*member) {
  return [slot, member](PrintSettings& settings) -> Value& { return settings.printer(slot).*member; };
}

// One registry value of the record: its name, spelled here alone, and how it maps to its field.
struct StoredValue {
  QString name;
  Need need;
  std::function<void(const RegistryValues& values, const QString& name, PrintSettings& settings)> read;
  std::function<void(RegistryBatch& batch, const QString& name, PrintSettings& settings)> write;
};

StoredValue integer(const char* name, Need need, FieldOf<qint32> at) {
  return {QString::fromLatin1(name), need,
          [at](const RegistryValues& v, const QString& n, PrintSettings& s) { at(s) = v.readInteger(n); },
          [at](RegistryBatch& b, const QString& n, PrintSettings& s) { b.setInteger(n, at(s)); }};
}

StoredValue text(const char* name, Need need, FieldOf<QString> at) {
  return {QString::fromLatin1(name), need,
          [at](const RegistryValues& v, const QString& n, PrintSettings& s) { at(s) = v.readString(n); },
          [at](RegistryBatch& b, const QString& n, PrintSettings& s) { b.setString(n, at(s)); }};
}

// A check box of the slots: any value but 0 is true.
StoredValue check(const char* name, Need need, FieldOf<bool> at) {
  return {QString::fromLatin1(name), need,
          [at](const RegistryValues& v, const QString& n, PrintSettings& s) { at(s) = v.readBool(n); },
          [at](RegistryBatch& b, const QString& n, PrintSettings& s) { b.setBool(n, at(s)); }};
}

// A flag of the record: 1 is true, any other value false.
StoredValue flag(const char* name, Need need, FieldOf<bool> at) {
  return {
      QString::fromLatin1(name), need,
      [at](const RegistryValues& v, const QString& n, PrintSettings& s) { at(s) = v.readInteger(n) == 1; },
      [at](RegistryBatch& b, const QString& n, PrintSettings& s) { b.setBool(n, at(s)); }};
}

AdditionalsLayout layoutOf(qint32 stored) {
  switch (stored) {
    case 0:
      return AdditionalsLayout::JoinedByCategory;
    case 1:
      return AdditionalsLayout::OnePerLine;
    default:
      return AdditionalsLayout::Joined;
  }
}

StoredValue layout(const char* name, Need need, FieldOf<AdditionalsLayout> at) {
  return {QString::fromLatin1(name), need,
          [at](const RegistryValues& v, const QString& n, PrintSettings& s) {
            at(s) = layoutOf(v.readInteger(n));
          },
          [at](RegistryBatch& b, const QString& n, PrintSettings& s) { b.setInteger(n, qint32(at(s))); }};
}

// The 21 values in the order they are read and written.
const std::vector<StoredValue>& storedValues() {
  using P = PrinterSlot;
  using S = PrinterSettings;
  static const std::vector<StoredValue> values = {
      integer("Id", Need::Required, field(&PrintSettings::storeId)),
      text("Impressora", Need::Required, slotField(P::First, &S::printer)),
      integer("Copias", Need::Required, slotField(P::First, &S::copies)),
      integer("Margem", Need::Required, slotField(P::First, &S::leftMargin)),
      flag("Impressao", Need::Required, field(&PrintSettings::printDirectly)),
      flag("ReceberAuto", Need::Required, field(&PrintSettings::receiveAutomatically)),
      text("Impressora2", Need::SecondSlot, slotField(P::Second, &S::printer)),
      integer("Copias2", Need::SecondSlot, slotField(P::Second, &S::copies)),
      integer("Margem2", Need::SecondSlot, slotField(P::Second, &S::leftMargin)),
      check("Check_Resumida2", Need::Optional, slotField(P::Second, &S::summary)),
      text("Impressora3", Need::Optional, slotField(P::Totem, &S::printer)),
      integer("Copias3", Need::Optional, slotField(P::Totem, &S::copies)),
      integer("Margem3", Need::Optional, slotField(P::Totem, &S::leftMargin)),
      check("Check_Resumida3", Need::Optional, slotField(P::Totem, &S::summary)),
      layout("QuebraLinha", Need::Optional, field(&PrintSettings::additionalsLayout)),
      flag("ImprimirDescricaoAdicional", Need::Optional, field(&PrintSettings::printAdditionalDescriptions)),
      check("Check_Resumida1", Need::Optional, slotField(P::First, &S::summary)),
      integer("TamanhoPapel", Need::Optional, field(&PrintSettings::paperWidth)),
      check("EscPos", Need::Optional, slotField(P::First, &S::escPos)),
      check("EscPos2", Need::Optional, slotField(P::Second, &S::escPos)),
      check("EscPos3", Need::Optional, slotField(P::Totem, &S::escPos)),
  };
  return values;
}

}  // namespace

PrintSettings PrintSettings::load() {
  PrintSettings settings;
  // A profile that never saved the settings keeps every default, paper width 0 included.
  const auto opened = RegistryKey::open(kKey);
  if (!opened) return settings;
  // One reading of the store for every value.
  const RegistryValues values = opened->values();
  // Keys written before the paper width existed were for 80 mm printers; keys written before the
  // ESC/POS choice existed printed through the drivers.
  settings.paperWidth = 80;

  bool secondSlotFailed = false;
  for (const StoredValue& value : storedValues()) {
    if (value.need == Need::SecondSlot && secondSlotFailed) continue;
    try {
      value.read(values, value.name, settings);
    } catch (const Error&) {
      if (value.need == Need::Required) throw;
      // The second slot is read as one group: the first failure skips the rest of it.
      if (value.need == Need::SecondSlot) secondSlotFailed = true;
    }
  }
  return settings;
}

bool PrintSettings::save() const {
  const auto key = RegistryKey::create(kKey);
  if (!key) return false;
  PrintSettings record = *this;  // the fields are reached through the same accessors as load()
  // One atomic replacement of the store: a save cut short leaves the previous values whole.
  RegistryBatch batch;
  for (const StoredValue& value : storedValues()) value.write(batch, value.name, record);
  key->write(batch);
  return true;
}

QString PrintSettings::saveFailedText() {
  return QStringLiteral("Não foi possível gravar as configurações de impressão em %1")
      .arg(RegistryKey::storePath());
}

bool PrintSettings::hasPrinter() const {
  return std::any_of(printers.begin(), printers.end(),
                     [](const PrinterSettings& p) { return p.isConfigured(); });
}

}  // namespace impresso
