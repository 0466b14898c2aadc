#include "service/printer_state_log.h"

namespace impresso {

namespace {

// Ready, printing and low on paper are the printer at work: going between them is no news.
bool printing(const QString& state) {
  return state == QLatin1String("pronta") || state == QLatin1String("imprimindo") ||
         state == QLatin1String("pouco papel");
}

bool outOfPaper(const QString& state) { return state.contains(QStringLiteral("sem papel")); }

}  // namespace

QStringList PrinterStateLog::linesFor(const std::vector<PrintService::PrinterReport>& printers) {
  QStringList lines;
  for (const PrintService::PrinterReport& p : printers) {
    const auto known = m_seen.constFind(p.printer);
    const bool seen = known != m_seen.cend();
    const bool wasOutOfPaper = seen && outOfPaper(*known);
    // A line when it stops printing, changes while stopped, and when it is back.
    const bool changed =
        seen ? *known != p.state && !(printing(*known) && printing(p.state)) : !printing(p.state);
    // Paper is what staff can fix at once, so it is said in their words, once each way.
    if (outOfPaper(p.state) && !wasOutOfPaper)
      lines << QStringLiteral("Impressora %1 sem papel: pedidos aguardando").arg(p.printer);
    else if (wasOutOfPaper && !outOfPaper(p.state))
      lines << QStringLiteral("Impressora %1 com papel de novo: %2").arg(p.printer, p.state);
    else if (changed)
      lines << QStringLiteral("Impressora %1: %2").arg(p.printer, p.state);
    m_seen.insert(p.printer, p.state);
  }
  return lines;
}

}  // namespace impresso
