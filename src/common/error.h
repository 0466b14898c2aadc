#pragma once
// Failures are exceptions carrying a user-readable message text.
#include <QString>
#include <stdexcept>

namespace impresso {

class Error : public std::runtime_error {
 public:
  explicit Error(const QString& message) : std::runtime_error(message.toStdString()), m_message(message) {}
  const QString& message() const noexcept { return m_message; }

 private:
  QString m_message;
};

// The message of any exception as text (for logs and message boxes).
inline QString errorText(const std::exception& e) {
  if (auto* err = dynamic_cast<const Error*>(&e)) return err->message();
  return QString::fromUtf8(e.what());
}

}  // namespace impresso
