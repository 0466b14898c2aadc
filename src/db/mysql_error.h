#pragma once
// Failures of the remote MariaDB/MySQL connection, carrying the client library's error number so
// that a lost connection can be told apart from a failing statement.
#include <exception>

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

// True when e is a MysqlError for a lost connection.
inline bool isConnectionLost(const std::exception& e) noexcept {
  const auto* mysql = dynamic_cast<const MysqlError*>(&e);
  return mysql && mysql->connectionLost();
}

}  // namespace impresso
