#pragma once
// How the dispatch cycle tells an order's own failure from one that ends the whole cycle.
#include <QString>
#include <exception>

#include "common/error.h"
#include "common/stop_request.h"
#include "db/mysql_error.h"
#include "printing/spooler_error.h"

namespace impresso {

// Failures after which the next order cannot do better: the database or the print server is
// gone, or the service is stopping (nothing is then the order's fault).
inline bool endsCycle(const std::exception& e) {
  return isConnectionLost(e) || isStopped(e) || isSpoolerUnreachable(e) || stopRequested();
}

// Why an order could not be handled, in words a store can act on.
inline QString orderFailureText(const std::exception& e) {
  switch (errorKind(e)) {
    case ErrorKind::BadOrder:
      return QStringLiteral("dados do pedido ilegíveis (%1)").arg(errorText(e));
    case ErrorKind::BadAddress:
      return QStringLiteral("endereço de entrega ilegível (%1)").arg(errorText(e));
    default:
      return errorText(e);
  }
}

}  // namespace impresso
