/*
 * Turns a ServiceStatus into the status file's JSON and reads it back, checking it on the way.
 * Times are written in UTC ISO 8601 with milliseconds, and an invalid time or an unknown count is
 * written as null, which the reader turns back into invalid or none. The reader rejects damaged
 * JSON, a bad or newer schema, an unknown state name, and a missing updated time or pid. Other
 * keys fall back to zero or empty values. The file itself is written through WholeFile.
 */
#include "service/service_status.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <array>
#include <cmath>

#include "common/error.h"
#include "common/whole_file.h"

namespace impresso {
namespace {

// The reader maps state names back through this list, so a state left out here could be written
// but would be rejected when read.
constexpr std::array kStates{ServiceState::Off, ServiceState::Connecting, ServiceState::Online,
                             ServiceState::NoConnection, ServiceState::Stopping, ServiceState::Failing};

// An invalid time becomes null rather than an empty string; timeFrom reads null back as invalid.
QJsonValue timeValue(const QDateTime& time) {
  return time.isValid() ? QJsonValue(time.toUTC().toString(Qt::ISODateWithMs)) : QJsonValue();
}

QJsonValue countValue(const std::optional<int>& count) { return count ? QJsonValue(*count) : QJsonValue(); }

Error notAStatus(const QString& why) {
  return Error(QStringLiteral("arquivo de estado inválido: %1").arg(why));
}

QDateTime timeFrom(const QJsonValue& value) {
  // A missing or null key means no time. Any other value that does not parse as ISO, a number
  // included, makes the file invalid.
  if (value.isNull() || value.isUndefined()) return {};
  const QDateTime time = QDateTime::fromString(value.toString(), Qt::ISODateWithMs);
  if (!time.isValid()) throw notAStatus(QStringLiteral("data \"%1\"").arg(value.toString()));
  return time;
}

std::optional<int> countFrom(const QJsonValue& value) {
  if (value.isNull() || value.isUndefined()) return std::nullopt;
  // QJsonValue::toInt gives 0 for a non-number or a fractional one, so "3" or 2.5 read as 0, not
  // as none.
  return value.toInt();
}

}  // namespace

QString serviceStateName(ServiceState state) {
  switch (state) {
    case ServiceState::Off:
      return QStringLiteral("off");
    case ServiceState::Connecting:
      return QStringLiteral("connecting");
    case ServiceState::Online:
      return QStringLiteral("online");
    case ServiceState::NoConnection:
      return QStringLiteral("no-connection");
    case ServiceState::Stopping:
      return QStringLiteral("stopping");
    case ServiceState::Failing:
      return QStringLiteral("failing");
  }
  // Reached only by a value outside the enumerators, which yields an empty name.
  return {};
}

bool ServiceStatus::isReady(const SlotStatus& slot) {
  // For example, processing with "media-empty-error" or idle with "paused" is not ready, while
  // idle with "media-low-warning" is ready.
  if (slot.state != QLatin1String("idle") && slot.state != QLatin1String("processing")) return false;
  for (const QString& reason : slot.reasons)
    if (reason.endsWith(QLatin1String("-error")) || reason == QLatin1String("paused")) return false;
  return true;
}

QByteArray statusToJson(const ServiceStatus& status) {
  QJsonArray printers;
  for (const SlotStatus& slot : status.printers)
    printers.append(QJsonObject{{"slot", slot.slot},
                                {"printer", slot.printer},
                                {"state", slot.state},
                                {"state_text", slot.stateText},
                                {"reasons", QJsonArray::fromStringList(slot.reasons)},
                                {"ready", ServiceStatus::isReady(slot)}});
  const QJsonObject object{{"schema", kStatusSchema},
                           {"pid", status.pid},
                           {"updated", timeValue(status.updated)},
                           {"state", serviceStateName(status.state)},
                           {"connected", status.connected},
                           {"printers", printers},
                           {"orders_waiting", countValue(status.ordersWaiting)},
                           {"printed_today", status.printedToday},
                           {"failures_waiting", countValue(status.failuresWaiting)},
                           {"cycles", status.cycles},
                           {"printed_total", status.printedTotal},
                           {"last_cycle", timeValue(status.lastCycle)},
                           {"last_error", timeValue(status.lastError)},
                           {"last_error_text", status.lastErrorText}};
  return QJsonDocument(object).toJson(QJsonDocument::Indented);
}

ServiceStatus statusFromJson(const QByteArray& json) {
  QJsonParseError parseError;
  const QJsonDocument document = QJsonDocument::fromJson(json, &parseError);
  if (parseError.error != QJsonParseError::NoError) throw notAStatus(parseError.errorString());
  if (!document.isObject()) throw notAStatus(QStringLiteral("não é um objeto JSON"));
  const QJsonObject o = document.object();
  // No "schema": a service from before it had one, whose keys are those of schema 1.
  if (const QJsonValue schema = o.value("schema"); !schema.isUndefined()) {
    // A non-number reads as -1 and fails the check, as does 1.5 through the floor comparison, or
    // 0. The negated comparison also rejects NaN.
    const double number = schema.toDouble(-1);
    if (!(number >= 1) || number != std::floor(number)) throw notAStatus(QStringLiteral("esquema inválido"));
    // For example, schema 2 while kStatusSchema is 1 fails with a message naming both numbers.
    if (number > kStatusSchema)
      throw notAStatus(QStringLiteral("gravado por uma versão mais nova do serviço (esquema %1; este "
                                      "programa lê até o esquema %2)")
                           .arg(QString::number(number, 'f', 0))
                           .arg(kStatusSchema));
  }

  ServiceStatus status;
  const QString state = o.value("state").toString();
  const auto known = std::find_if(kStates.begin(), kStates.end(),
                                  [&](ServiceState s) { return serviceStateName(s) == state; });
  if (known == kStates.end()) throw notAStatus(QStringLiteral("estado \"%1\"").arg(state));
  status.state = *known;
  status.updated = timeFrom(o.value("updated"));
  // updated and pid are the only required keys besides state; anything else that is missing takes
  // its default.
  if (!status.updated.isValid() || !o.value("pid").isDouble()) throw notAStatus(QStringLiteral("incompleto"));
  status.pid = o.value("pid").toInteger();
  status.connected = o.value("connected").toBool();
  // A missing or non-array printers key gives no slots. Missing keys in an entry read as 0 or
  // empty, so slot becomes 0, not the struct's default 1.
  for (const QJsonValue& value : o.value("printers").toArray()) {
    const QJsonObject p = value.toObject();
    SlotStatus slot;
    slot.slot = p.value("slot").toInt();
    slot.printer = p.value("printer").toString();
    slot.state = p.value("state").toString();
    slot.stateText = p.value("state_text").toString();
    for (const QJsonValue& reason : p.value("reasons").toArray()) slot.reasons << reason.toString();
    status.printers.push_back(slot);
  }
  status.ordersWaiting = countFrom(o.value("orders_waiting"));
  status.printedToday = o.value("printed_today").toInt();
  status.failuresWaiting = countFrom(o.value("failures_waiting"));
  status.cycles = o.value("cycles").toInteger();
  status.printedTotal = o.value("printed_total").toInteger();
  status.lastCycle = timeFrom(o.value("last_cycle"));
  status.lastError = timeFrom(o.value("last_error"));
  status.lastErrorText = o.value("last_error_text").toString();
  return status;
}

void writeStatusFile(const QString& path, const ServiceStatus& status) {
  WholeFile out(path, 0600);
  // The JSON reaches the file only through commit(), which comes after the whole document has been
  // written.
  out.write(statusToJson(status));
  out.commit();
}

}  // namespace impresso
