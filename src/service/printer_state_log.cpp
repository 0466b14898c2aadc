#include "service/printer_state_log.h"

namespace impresso {

namespace {

// Ready and printing are the printer at work: going from one to the other is no news.
bool printing(const QString& state) {
  return state == QLatin1String("pronta") || state == QLatin1String("imprimindo");
}

}  // namespace

QStringList PrinterStateLog::linesFor(const std::vector<PrintService::PrinterReport>& printers) {
  QStringList lines;
  for (const PrintService::PrinterReport& p : printers) {
    const auto known = m_seen.constFind(p.printer);
    // A line when it stops printing, changes while stopped, and when it is back.
    const bool changed = known == m_seen.cend()
                             ? !printing(p.state)
                             : *known != p.state && !(printing(*known) && printing(p.state));
    if (changed) lines << QStringLiteral("Impressora %1: %2").arg(p.printer, p.state);
    m_seen.insert(p.printer, p.state);
  }
  return lines;
}

}  // namespace impresso
