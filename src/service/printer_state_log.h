#pragma once
// Which printer states earn a log line: a printer that stops printing (paused, error, not found),
// each change while it is stopped, and its coming back; at first sight only a stopped one. Going
// between ready and printing around every receipt is never mentioned. Running out of paper and
// its return are said in the staff's words ("Impressora Q sem papel: pedidos aguardando").
#include <QHash>
#include <QStringList>
#include <vector>

#include "service/print_service.h"

namespace impresso {

class PrinterStateLog {
 public:
  // The log texts ("Impressora Q: estado") the states read in a tick call for.
  QStringList linesFor(const std::vector<PrintService::PrinterReport>& printers);
  // Forgets what was seen: the next states are first sights again (a new start of the service).
  void clear() { m_seen.clear(); }

 private:
  QHash<QString, QString> m_seen;  // printer -> state text
};

}  // namespace impresso
