#include "printing/cups_connection.h"

#include <QByteArray>
#include <cerrno>
#include <cstring>

#include "common/error.h"

namespace impresso {

namespace {

// Gives up as soon as the server has been silent for the connection's timeout.
int stopWaiting(http_t*, void*) { return 0; }

}  // namespace

CupsConnection::CupsConnection(const QString& server, int timeoutMs) {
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
    throw Error(QStringLiteral("Não foi possível conectar ao servidor de impressão %1: %2").arg(name, why));
  }
  httpSetTimeout(m_http, timeoutMs / 1000.0, stopWaiting, nullptr);
}

}  // namespace impresso
