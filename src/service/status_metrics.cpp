/*
 * Renders a ServiceStatus as Prometheus text exposition and writes it to a file. An Exposition
 * accumulates the text: family() sets the current metric name and appends its HELP and TYPE lines,
 * and each later sample() appends one line under that name, so every sample must follow its
 * family. prometheusText walks the status in a fixed order and emits every family even when a
 * value is unknown, then writeMetricsFile hands the bytes to WholeFile.
 */
#include "service/status_metrics.h"

#include <QDir>
#include <array>
#include <cmath>
#include <limits>

#include "build_config.h"

#include "common/whole_file.h"

namespace impresso {
namespace {

// Label values escape backslash, double quote and line feed; help texts backslash and line feed.
QString labelValue(QString value) {
  // Backslash is replaced first, so the backslashes added for quotes and line feeds are not
  // doubled again; a"b becomes a\"b.
  return value.replace(u'\\', QLatin1String("\\\\"))
      .replace(u'"', QLatin1String("\\\""))
      .replace(u'\n', QLatin1String("\\n"));
}

class Exposition {
 public:
  // The HELP and TYPE lines, once per metric, before its samples.
  Exposition& family(const char* name, const char* type, const char* help) {
    // Kept so the following sample() calls can start their lines with it; a sample before any
    // family() would get an empty name.
    m_name = QString::fromLatin1(name);
    m_text += QStringLiteral("# HELP %1 %2\n# TYPE %1 %3\n")
                  .arg(m_name, QString::fromUtf8(help), QString::fromLatin1(type));
    return *this;
  }
  // labels: "name", value pairs, in order.
  Exposition& sample(double value, std::initializer_list<std::pair<const char*, QString>> labels = {}) {
    m_text += m_name;
    if (labels.size() > 0) {
      QStringList parts;
      for (const auto& [label, labelText] : labels)
        parts << QStringLiteral("%1=\"%2\"").arg(QString::fromLatin1(label), labelValue(labelText));
      // For example, slot 2 and printer P give impresso_printer_ready{slot="2",printer="P"} once
      // the value is appended.
      m_text += u'{' + parts.join(u',') + u'}';
    }
    // NaN is written in the exposition's spelling; other values use up to 15 significant digits in
    // 'g' form, so a count of 42.0 prints as 42.
    m_text += u' ' + (std::isnan(value) ? QStringLiteral("NaN") : QString::number(value, 'g', 15)) + u'\n';
    return *this;
  }
  QByteArray text() const { return m_text.toUtf8(); }

 private:
  QString m_name;
  QString m_text;
};

double seconds(const QDateTime& time) {
  // An invalid time, such as one never set, becomes 0; otherwise 1500 ms after the epoch gives
  // 1.5.
  return time.isValid() ? double(time.toMSecsSinceEpoch()) / 1000.0 : 0.0;
}

double count(const std::optional<int>& value) {
  // An absent count becomes NaN, not 0, so an unknown value is never read as zero.
  return value ? double(*value) : std::numeric_limits<double>::quiet_NaN();
}

}  // namespace

QByteArray prometheusText(const ServiceStatus& status) {
  Exposition out;
  out.family("impresso_service_state", "gauge", "The print service's state: 1 for the current one.");
  // One sample per state with exactly one of them 1, so a query can pick the current state by its
  // label.
  for (ServiceState state : {ServiceState::Off, ServiceState::Connecting, ServiceState::Online,
                             ServiceState::NoConnection, ServiceState::Stopping, ServiceState::Failing})
    out.sample(state == status.state ? 1 : 0, {{"state", serviceStateName(state)}});
  out.family("impresso_status_updated_timestamp_seconds", "gauge", "When the service last wrote its status.")
      .sample(seconds(status.updated));
  out.family("impresso_database_connected", "gauge", "1 when the order database answered at the last tick.")
      .sample(status.connected ? 1 : 0);

  out.family("impresso_printer_ready", "gauge", "1 when the slot's printer takes and prints jobs.");
  for (const SlotStatus& slot : status.printers)
    out.sample(ServiceStatus::isReady(slot) ? 1 : 0,
               {{"slot", QString::number(slot.slot)}, {"printer", slot.printer}});
  out.family("impresso_printer_state", "gauge", "The slot's printer's CUPS state: 1 for the current one.");
  // Five samples per slot; a slot whose state text matches none of the five gets 0 in all of them.
  for (const SlotStatus& slot : status.printers)
    for (const char* state : {"idle", "processing", "stopped", "not-found", "unknown"})
      out.sample(slot.state == QLatin1String(state) ? 1 : 0, {{"slot", QString::number(slot.slot)},
                                                              {"printer", slot.printer},
                                                              {"state", QString::fromLatin1(state)}});
  out.family("impresso_printer_reason", "gauge", "The CUPS printer-state-reasons of the slot's printer.");
  // A slot with no reasons adds no lines; with none in any slot, the family has only its HELP and
  // TYPE lines.
  for (const SlotStatus& slot : status.printers)
    for (const QString& reason : slot.reasons)
      out.sample(1, {{"slot", QString::number(slot.slot)}, {"printer", slot.printer}, {"reason", reason}});

  // Every gauge is always there, so that an alert on one cannot miss a file that lacks it: an
  // unknown count is NaN, a moment that has not happened yet 0.
  out.family("impresso_orders_waiting", "gauge", "Accepted orders not printed yet (NaN: not known).")
      .sample(count(status.ordersWaiting));
  out.family("impresso_printed_today", "gauge", "Orders printed since midnight.").sample(status.printedToday);
  out.family("impresso_failures_waiting", "gauge", "Orders whose printing waits for a person (NaN: not known).")
      .sample(count(status.failuresWaiting));
  out.family("impresso_orders_printed_total", "counter", "Orders printed since the service started.")
      .sample(double(status.printedTotal));
  out.family("impresso_cycles_total", "counter", "Completed cycles since the service started.")
      .sample(double(status.cycles));
  out.family("impresso_last_cycle_timestamp_seconds", "gauge", "When the last cycle ended (0: none yet).")
      .sample(seconds(status.lastCycle));
  out.family("impresso_last_error_timestamp_seconds", "gauge",
             "When the service last met an error (0: none since it started).")
      .sample(seconds(status.lastError));
  out.family("impresso_build_info", "gauge", "The version of the running service; always 1.")
      .sample(1, {{"version", QString::fromLatin1(build::kVersion)}});
  return out.text();
}

void writeMetricsFile(const QString& folder, const ServiceStatus& status) {
  // Mode 0644 lets other users read the file; the whole text is written before commit() is called.
  WholeFile out(QDir(folder).filePath(QString::fromLatin1(kMetricsFileName)), 0644);
  out.write(prometheusText(status));
  out.commit();
}

}  // namespace impresso
