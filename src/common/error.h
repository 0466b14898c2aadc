#pragma once
// Failures are exceptions carrying a user-readable message text and, where a caller must tell
// failures apart, a kind. Callers branch on the kind, never on the text.
#include <QString>
#include <stdexcept>

namespace impresso {

enum class ErrorKind {
  Failure,          // reported as it stands; nobody branches on it
  BadOrder,         // the order document (order_data) is no valid order
  BadAddress,       // the delivery address document is no valid address
  ConnectionLost,   // the remote session is gone: connect again
  DatabaseRefused,  // the remote server (or its client library) refused a statement or login
};

class Error : public std::runtime_error {
 public:
  explicit Error(const QString& message) : Error(ErrorKind::Failure, message) {}
  Error(ErrorKind kind, const QString& message)
      : std::runtime_error(message.toStdString()), m_kind(kind), m_message(message) {}
  ErrorKind kind() const noexcept { return m_kind; }
  const QString& message() const noexcept { return m_message; }

 private:
  ErrorKind m_kind;
  QString m_message;
};

// The message of any exception as text (for logs and message boxes).
inline QString errorText(const std::exception& e) {
  if (auto* err = dynamic_cast<const Error*>(&e)) return err->message();
  return QString::fromUtf8(e.what());
}

// The kind of any exception; one not ours is a plain failure.
inline ErrorKind errorKind(const std::exception& e) noexcept {
  auto* err = dynamic_cast<const Error*>(&e);
  return err ? err->kind() : ErrorKind::Failure;
}

}  // namespace impresso
