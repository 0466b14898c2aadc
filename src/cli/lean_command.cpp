#include "cli/lean_command.h"

#include <QCoreApplication>
#include <QDir>
#include <QStringList>
#include <cstdio>
#include <exception>

#include "build_config.h"
#include "cli/receipt_output.h"
#include "cli/status_command.h"
#include "cli/terminal_text.h"
#include "common/error.h"
#include "platform/store_folder.h"
#include "reports/monospaced_layout.h"

namespace impresso::cli {
namespace {

void print(FILE* stream, const QString& text) {
  // fprintf rather than fputs: built with _FORTIFY_SOURCE it is the checked __fprintf_chk, which
  // tells a hardening check (lintian's) that this small program was built fortified.
  std::fprintf(stream, "%s", text.toUtf8().constData());
  std::fflush(stream);
}

int runRender(const RenderOptions& options, bool storeFolder, char* argv0) {
  // The store folder's template, as the service started from the menu uses.
  const QString startFolder = QDir::currentPath();
  if (storeFolder && !QDir::setCurrent(storeFolderPath()))
    return failCommand(QStringLiteral("a pasta da loja %1 não existe").arg(storeFolderPath()));
  // Text and ESC/POS come from the composed text alone, PDF from the program's own writer: no GUI
  // platform, no Qt font database.
  int appArgc = 1;
  char* appArgv[] = {argv0, nullptr};
  QCoreApplication app(appArgc, appArgv);
  QCoreApplication::setApplicationName(QStringLiteral("Impresso"));
  try {
    renderOrderFile(options, writeReceiptWithoutQtGui);
  } catch (const NeedsFontLayout&) {
    // Nothing is written; the service program draws it with Qt, from the same arguments.
    QDir::setCurrent(startFolder);
    return kRunServiceProgram;
  } catch (const std::exception& e) {
    return failCommand(errorText(e));
  }
  return kExitOk;
}

}  // namespace

std::optional<Command> readCommandLine(int argc, char* argv[]) {
  // The arguments are read here rather than by Qt, which would take "-platform" and the like.
  QStringList args;
  for (int i = 1; i < argc; ++i) args << QString::fromLocal8Bit(argv[i]);
  try {
    return parseCommandLine(args);
  } catch (const UsageError& e) {
    print(stderr, QStringLiteral("impresso: %1\nUse \"impresso --help\" para ver as formas de uso.\n")
                      .arg(e.message()));
    return std::nullopt;
  }
}

bool isLeanCommand(const Command& command) {
  switch (command.kind) {
    case Command::Kind::Help:
    case Command::Kind::Version:
    case Command::Kind::Status:
      return true;
    case Command::Kind::Render:
      // A PNG is drawn by Qt Gui: the service program's.
      return !command.render.orderCode && command.render.output != OutputKind::Png;
    default:
      return false;
  }
}

int failCommand(const QString& message) {
  // Failures carry the server's and the files' own words.
  print(stderr, QStringLiteral("impresso: %1\n").arg(terminalText(message, LineBreaks::Keep)));
  return kExitFailure;
}

int runLeanCommand(const Command& command, char* argv0) {
  switch (command.kind) {
    case Command::Kind::Help:
      print(stdout, helpText());
      return kExitOk;
    case Command::Kind::Version:
      print(stdout, QStringLiteral("impresso %1\n").arg(QString::fromLatin1(build::kVersion)));
      return kExitOk;
    case Command::Kind::Status:
      return runStatus(command.storeFolder ? storeFolderPath() : QDir::currentPath(), command.status);
    case Command::Kind::Render:
      if (!command.render.orderCode) return runRender(command.render, command.storeFolder, argv0);
      break;
    default:
      break;
  }
  return failCommand(QStringLiteral("esta forma não é executada por este programa"));
}

}  // namespace impresso::cli
