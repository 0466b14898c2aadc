#pragma once
// Failures of the remote MariaDB/MySQL connection, carrying the client library's error number so
// that a lost connection can be told apart from a failing statement.
#include "common/error.h"

namespace impresso {

// True for the errors that mean the connection itself is gone or cannot be made (server gone,
// lost during a query, cannot connect, connection killed): worth reconnecting and repeating.
bool isConnectionLostError(unsigned int code) noexcept;

class MysqlError : public Error {
 public:
  MysqlError(unsigned int code, const QString& message) : Error(message), m_code(code) {}
  unsigned int code() const noexcept { return m_code; }
  bool connectionLost() const noexcept { return isConnectionLostError(m_code); }

 private:
  unsigned int m_code;
};

}  // namespace impresso
