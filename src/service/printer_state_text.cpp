#include "service/printer_state_text.h"

#include <QStringList>
#include <algorithm>

namespace impresso {

namespace {

// printer-state-reasons keywords (RFC 8011 and PWG 5100.9), without their severity suffix.
QString reasonText(const QString& keyword) {
  static const QList<QPair<QString, QString>> names = {
      {QStringLiteral("media-empty"), QStringLiteral("sem papel")},
      {QStringLiteral("media-needed"), QStringLiteral("sem papel")},
      {QStringLiteral("media-jam"), QStringLiteral("papel enroscado")},
      {QStringLiteral("offline"), QStringLiteral("offline")},
      {QStringLiteral("connecting-to-device"), QStringLiteral("conectando")},
      {QStringLiteral("door-open"), QStringLiteral("tampa aberta")},
      {QStringLiteral("cover-open"), QStringLiteral("tampa aberta")},
      {QStringLiteral("input-tray-missing"), QStringLiteral("sem bandeja")},
      {QStringLiteral("marker-supply-empty"), QStringLiteral("sem tinta")},
      {QStringLiteral("toner-empty"), QStringLiteral("sem toner")},
      {QStringLiteral("other"), QStringLiteral("erro na impressora")},
  };
  for (const auto& [name, text] : names)
    if (keyword == name) return text;
  return keyword;
}

QString withoutSeverity(const QString& reason) {
  for (const char* suffix : {"-error", "-warning", "-report"})
    if (reason.endsWith(QLatin1String(suffix))) return reason.chopped(int(qstrlen(suffix)));
  return reason;
}

// Reasons that stop printing. Besides "-error" ones, how backends say the device does not answer
// ("offline-report") or waits for its cover to be closed ("cover-open-report").
bool stopsPrinting(const QString& reason) {
  return reason.endsWith(QLatin1String("-error")) || reason == QLatin1String("offline-report") ||
         reason == QLatin1String("cover-open-report");
}

// What staff at the counter fix themselves: said in their own words, without "com erro".
bool isStaffWord(const QString& text) {
  return text == QLatin1String("sem papel") || text == QLatin1String("tampa aberta") ||
         text == QLatin1String("offline");
}

bool lowOnPaper(const QStringList& reasons) {
  for (const QString& reason : reasons)
    if (reason.startsWith(QLatin1String("media-low-")) ||
        reason.startsWith(QLatin1String("media-near-empty-")))
      return true;
  return false;
}

}  // namespace

QString printerStateText(const PrinterStatus& status) {
  if (status.state == PrinterState::NotFound) return QStringLiteral("não encontrada");
  QStringList errors;
  for (const QString& reason : status.reasons) {
    if (stopsPrinting(reason)) {
      const QString text = reasonText(withoutSeverity(reason));
      if (!errors.contains(text)) errors << text;
    }
  }
  if (!errors.isEmpty()) {
    const QString said = errors.join(QStringLiteral(", "));
    return std::all_of(errors.cbegin(), errors.cend(), isStaffWord)
               ? said
               : QStringLiteral("com erro (%1)").arg(said);
  }
  if (!status.acceptingJobs) return QStringLiteral("com erro (não aceita trabalhos)");
  if (status.state == PrinterState::Stopped) return QStringLiteral("pausada");
  // Still printing, but soon it will not: the warning matters more than ready or busy.
  if (lowOnPaper(status.reasons)) return QStringLiteral("pouco papel");
  return status.state == PrinterState::Processing ? QStringLiteral("imprimindo") : QStringLiteral("pronta");
}

}  // namespace impresso
