#pragma once
// The program's command-line forms: the service with its window (no arguments) or without one,
// and the commands that do one thing and end. What the arguments ask for, or why they are wrong.
#include <QString>
#include <QStringList>
#include <array>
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

struct PrinterAddOptions {
  QString name;  // the CUPS queue to make
  QString uri;   // impresso-escpos://HOST[:PORTA] or impresso-escpos:/dev/...
};

// One printer slot's settings given to configure; what is left out keeps its stored value.
struct ConfigureSlotOptions {
  std::optional<QString> printer;  // empty: the slot is idle
  std::optional<qint32> copies;
  std::optional<qint32> margin;  // millimetres
  std::optional<bool> summary;
  std::optional<bool> escPos;
};

// Where configure reads the database password from; never from an argument.
enum class PasswordSource { None, StandardInput, File };

// The settings of the three settings windows, as given to configure: what is left out keeps its
// stored value. Every value is checked when the arguments are read.
struct ConfigureOptions {
  bool storeFolder = false;  // the per-user store folder instead of the current one

  std::optional<QString> server, port, database, user, domain;
  std::optional<bool> tlsRequired;
  PasswordSource passwordSource = PasswordSource::None;
  QString passwordFile;

  std::optional<qint32> storeId;
  std::array<ConfigureSlotOptions, 3> printers;  // "Impressão 1", "Impressão 2", "Impressora Totem"
  std::optional<bool> direct, receiveAuto, lineBreak, descriptions;
  std::optional<int> paperWidth;

  std::optional<quint32> color;  // the windows' colour, 0x00BBGGRR
  QString iconFile;              // the application icon (.ico) to store; empty: kept
  QString logoFile;              // the logo (.png) to store; empty: kept

  bool show = false;   // print the settings in force, without the password
  bool check = false;  // connect and read the store's waiting orders
  bool acceptCertificate = false;  // trust the certificate the stored server presents now...
  std::optional<QString> knownCertificate;  // ...or this one (its stored fingerprint form)

  bool changesConnection() const;
  bool changesPrintSettings() const;
  bool changesAppearance() const { return color || !iconFile.isEmpty() || !logoFile.isEmpty(); }
};

struct Command {
  enum class Kind { Window, Headless, Help, Version, Render, TestPrint, Status, PrinterAdd, Configure };
  Kind kind = Kind::Window;
  // The service (Window, Headless), render and test-print work in the per-user store folder
  // instead of the current one; Status reads that folder's status.
  bool storeFolder = false;
  // The service (Window, Headless) also writes its metrics there (absolute; empty: nowhere).
  QString metricsDir;
  StatusOptions status;
  RenderOptions render;
  TestPrintOptions testPrint;
  PrinterAddOptions printerAdd;
  ConfigureOptions configure;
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

// The help text of every form, exit codes, files and environment included; the manual page is
// made from it. helpText() names this user's folders, helpTextFor() the given ones.
QString helpText();
QString helpTextFor(const QString& installedTemplate, const QString& storeFolder,
                    const QString& registryFile);

}  // namespace impresso::cli
