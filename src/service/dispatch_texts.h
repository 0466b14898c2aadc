#pragma once
// The words the dispatch cycle's log lines share, and the job states it reads alike.
#include <QString>

#include "printing/cups_jobs.h"
#include "settings/print_settings.h"

namespace impresso {

// Slots are numbered from 1 in every text staff read.
inline int slotNumber(PrinterSlot slot) { return int(slot) + 1; }

// A job that is still on its way, whether or not its printer moves.
inline bool isWaiting(JobState state) {
  return state == JobState::Pending || state == JobState::Held || state == JobState::Processing ||
         state == JobState::Stopped;
}

// The line of an order whose copy waits for a person.
inline QString waitsForAPersonLine(const QString& code, const QString& printer, const QString& cause) {
  return QStringLiteral("Pedido %1 não impresso na impressora %2: %3; use Reimprimir")
      .arg(code, printer, cause);
}

inline QString lostJobReason(JobState state) {
  switch (state) {
    case JobState::Cancelled:
      return QStringLiteral("foi cancelado");
    case JobState::Aborted:
      return QStringLiteral("foi abortado");
    default:
      return QStringLiteral("não existe mais no servidor de impressão");
  }
}

}  // namespace impresso
