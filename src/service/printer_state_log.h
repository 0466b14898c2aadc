#pragma once
// Which printer states earn a log line: each change, and at first sight anything but ready, so a
// printer that stays ready is never mentioned. Running out of paper and its return are said in
// the staff's words ("Impressora Q sem papel: pedidos aguardando"), once each.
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
