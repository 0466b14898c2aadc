#include "service/printer_state_log.h"

namespace impresso {

QStringList PrinterStateLog::linesFor(const std::vector<PrintService::PrinterReport>& printers) {
  QStringList lines;
  for (const PrintService::PrinterReport& p : printers) {
    const auto known = m_seen.constFind(p.printer);
    const bool changed = known == m_seen.cend() ? p.state != QStringLiteral("pronta") : *known != p.state;
    if (changed) lines << QStringLiteral("Impressora %1: %2").arg(p.printer, p.state);
    m_seen.insert(p.printer, p.state);
  }
  return lines;
}

}  // namespace impresso
