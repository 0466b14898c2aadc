#include "service/printer_state_text.h"

#include <QStringList>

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

}  // namespace

QString printerStateText(const PrinterStatus& status) {
  if (status.state == PrinterState::NotFound) return QStringLiteral("não encontrada");
  QStringList errors;
  for (const QString& reason : status.reasons) {
    // "offline-report" is how a backend says the device does not answer.
    if (reason.endsWith(QLatin1String("-error")) || reason == QLatin1String("offline-report")) {
      const QString text = reasonText(withoutSeverity(reason));
      if (!errors.contains(text)) errors << text;
    }
  }
  if (!errors.isEmpty()) return QStringLiteral("com erro (%1)").arg(errors.join(QStringLiteral(", ")));
  if (!status.acceptingJobs) return QStringLiteral("com erro (não aceita trabalhos)");
  switch (status.state) {
    case PrinterState::Stopped:
      return QStringLiteral("pausada");
    case PrinterState::Processing:
      return QStringLiteral("imprimindo");
    default:
      return QStringLiteral("pronta");
  }
}

}  // namespace impresso
