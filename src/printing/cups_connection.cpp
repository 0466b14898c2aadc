#include "printing/cups_connection.h"

#include <QByteArray>
#include <algorithm>
#include <cerrno>
#include <cstring>

#include "common/error.h"
#include "common/stop_request.h"
#include "common/work_progress.h"
#include "printing/spooler_error.h"

namespace impresso {

CupsConnection::CupsConnection(const QString& server, int timeoutMs) : m_timeoutMs(timeoutMs) {
  const QString name = server.isEmpty() ? QString::fromUtf8(cupsServer()) : server;
  QByteArray host = name.toUtf8();
  int port = ippPort();
  // "host:port" as cupsSetServer() reads it; a socket path or "[v6]" literal keeps its colons.
  const qsizetype colon = host.lastIndexOf(':');
  if (!host.startsWith('/') && colon > 0 && !host.mid(colon).contains(']')) {
    bool ok = false;
    const int p = host.mid(colon + 1).toInt(&ok);
    if (ok) {
      port = p;
      host.truncate(colon);
    }
  }
  errno = 0;
  m_http = httpConnect2(host.constData(), port, nullptr, AF_UNSPEC, cupsEncryption(), 1, timeoutMs, nullptr);
  if (!m_http) {
    const QString why =
        errno ? QString::fromLocal8Bit(std::strerror(errno)) : QString::fromUtf8(cupsLastErrorString());
    throw SpoolerUnreachableError(QStringLiteral("Não foi possível conectar ao servidor de impressão %1: %2").arg(name, why));
  }
  // Short slices, so that a stop is heard; keepWaiting() keeps the whole timeout per wait.
  m_sliceMs = std::max(1, std::min(timeoutMs, int(kStopPollSlice.count())));
  httpSetTimeout(m_http, m_sliceMs / 1000.0, &CupsConnection::keepWaiting, this);
}

CupsConnection::~CupsConnection() {
  httpClose(m_http);
  if (!m_gaveUp) reportProgress();
}

int CupsConnection::keepWaiting(http_t*, void* self) {
  auto* connection = static_cast<CupsConnection*>(self);
  // Called once per silent slice: the silences of one call add up to its timeout at most.
  connection->m_silentMs += connection->m_sliceMs;
  if (stopGraceOver() || connection->m_silentMs >= connection->m_timeoutMs) {
    connection->m_gaveUp = true;
    return 0;
  }
  return 1;
}

}  // namespace impresso
