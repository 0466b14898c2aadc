#pragma once
// The program's command-line forms: the service with its window (no arguments) or without one,
// and the commands that do one thing and end. What the arguments ask for, or why they are wrong.
#include <QString>
#include <QStringList>
#include <optional>
#include <stdexcept>

#include "cli/status_command.h"

namespace impresso::cli {

// Exit codes of the command-line forms.
inline constexpr int kExitOk = 0;
inline constexpr int kExitFailure = 1;  // the command could not be done (files, data, output)
inline constexpr int kExitUsage = 2;    // the arguments are wrong

enum class OutputKind { Pdf, Png, Text, EscPos };

struct RenderOptions {
  QString orderFile;                 // an order file, or
  std::optional<QString> orderCode;  // the code of an order of the current folder's database
  QString outFile;
  OutputKind output = OutputKind::Pdf;
  QString templateFile;  // empty: looked up (see template_location.h)
  bool summary = false;
  std::optional<int> paperWidth;  // none: 80, or the print settings' for an order of the database
};

struct TestPrintOptions {
  QString queue;                  // the CUPS queue
  QString templateFile;           // empty: looked up (see template_location.h)
  std::optional<int> paperWidth;  // none: the print settings' width (80 when they have none)
};

struct Command {
  enum class Kind { Window, Headless, Help, Version, Render, TestPrint, Status };
  Kind kind = Kind::Window;
  // The service (Window, Headless), render and test-print work in the per-user store folder
  // instead of the current one; Status reads that folder's status.
  bool storeFolder = false;
  // The service (Window, Headless) also writes its metrics there (absolute; empty: nowhere).
  QString metricsDir;
  StatusOptions status;
  RenderOptions render;
  TestPrintOptions testPrint;
};

// Wrong arguments; the message is in Portuguese and names the argument.
class UsageError : public std::runtime_error {
 public:
  explicit UsageError(const QString& message)
      : std::runtime_error(message.toStdString()), m_message(message) {}
  const QString& message() const { return m_message; }

 private:
  QString m_message;
};

// Reads the arguments after the program's name; none starts the window. Options take their value
// as the next argument or after "=". Throws UsageError.
Command parseCommandLine(const QStringList& args);

// The help text of every form, exit codes included.
QString helpText();

}  // namespace impresso::cli
