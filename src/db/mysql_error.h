#pragma once
// Failures of the remote MariaDB/MySQL connection, carrying the client library's error number. Its
// kind tells a lost connection (ErrorKind::ConnectionLost) from a refused statement or login
// (ErrorKind::DatabaseRefused).
#include <exception>

#include "common/error.h"

namespace impresso {

// True for the errors after which the session is gone: server gone, lost during a query, cannot
// connect, connection killed, server shutting down, disconnected for inactivity. The handle is
// dropped and the next operation connects again.
bool isConnectionLostError(unsigned int code) noexcept;

class MysqlError : public Error {
 public:
  // sent: the statement had been handed to the server when it failed.
  MysqlError(unsigned int code, const QString& message, bool sent = false)
      : Error(isConnectionLostError(code) ? ErrorKind::ConnectionLost : ErrorKind::DatabaseRefused, message),
        m_code(code),
        m_sent(sent) {}
  unsigned int code() const noexcept { return m_code; }
  bool connectionLost() const noexcept { return kind() == ErrorKind::ConnectionLost; }
  // The statement reached the server and the connection broke before its answer (a read timeout,
  // a dropped network): it may have run, or still be running. Only an answer from the server (an
  // error number outside the client library's ranges) says that it is not.
  bool mayStillBeRunning() const noexcept {
    const bool fromClient = (m_code >= 2000 && m_code < 3000) || (m_code >= 5000 && m_code < 6000);
    return m_sent && connectionLost() && fromClient;
  }

 private:
  unsigned int m_code;
  bool m_sent;
};

// The server presents a certificate other than the trusted one (or no longer offers TLS at all):
// refused before anything of the login was sent. presented is empty when the server offers no TLS.
class CertificateChangedError : public MysqlError {
 public:
  CertificateChangedError(const QString& trusted, const QString& presented);
  const QString& trusted() const noexcept { return m_trusted; }
  const QString& presented() const noexcept { return m_presented; }

 private:
  QString m_trusted;
  QString m_presented;
};

// True when e says that the remote session is gone.
inline bool isConnectionLost(const std::exception& e) noexcept {
  return errorKind(e) == ErrorKind::ConnectionLost;
}

}  // namespace impresso

namespace impresso {

// The Portuguese lead for the client's common connection and permission errors (can't connect,
// unknown host, access denied, unknown database, command denied, TLS), empty for any other code.
QString mysqlErrorLead(unsigned int code);

// The text of a database failure for the log and message boxes: the Portuguese lead followed by
// the client's own text, which names the server, user or table. Other failures as errorText().
QString databaseErrorText(const std::exception& e);

}  // namespace impresso
