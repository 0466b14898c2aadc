#include "cli/cli_main.h"

#include <QCoreApplication>
#include <QDir>
#include <QGuiApplication>
#include <QStringList>
#include <QTextStream>
#include <cstdio>
#include <exception>
#include <memory>

#include "build_config.h"
#include "cli/configure_command.h"
#include "cli/render_command.h"
#include "cli/status_command.h"
#include "cli/test_print_command.h"
#include "common/error.h"
#include "platform/store_folder.h"
#include "printing/escpos_queue.h"

namespace impresso::cli {
namespace {

void print(FILE* stream, const QString& text) {
  std::fputs(text.toUtf8().constData(), stream);
  std::fflush(stream);
}

int fail(const QString& message) {
  print(stderr, QStringLiteral("impresso: %1\n").arg(message));
  return kExitFailure;
}

// Needs no fonts or platform: only the settings stores, the database and the spooler.
int runConfigure(const ConfigureOptions& options, char* argv0) {
  int appArgc = 1;
  char* appArgv[] = {argv0, nullptr};
  QCoreApplication app(appArgc, appArgv);
  QCoreApplication::setApplicationName(QStringLiteral("Impresso"));
  QTextStream out(stdout);
  QTextStream notes(stderr);
  try {
    configure(options, out, notes);
  } catch (const std::exception& e) {
    out.flush();
    notes.flush();
    return fail(errorText(e));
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

int runCommand(const Command& command, char* argv0) {
  switch (command.kind) {
    case Command::Kind::Help:
      print(stdout, helpText());
      return kExitOk;
    case Command::Kind::Version:
      print(stdout, QStringLiteral("impresso %1\n").arg(QString::fromLatin1(build::kVersion)));
      return kExitOk;
    case Command::Kind::Status:
      return runStatus(command.storeFolder ? storeFolderPath() : QDir::currentPath(), command.status);
    case Command::Kind::Configure:
      return runConfigure(command.configure, argv0);
    case Command::Kind::Render:
    case Command::Kind::TestPrint:
      // The store folder's settings, connection and template, as the service started from the menu.
      if (command.storeFolder && !QDir::setCurrent(storeFolderPath()))
        return fail(QStringLiteral("a pasta da loja %1 não existe").arg(storeFolderPath()));
      break;
    case Command::Kind::PrinterAdd:
      break;
    case Command::Kind::Window:
    case Command::Kind::Headless:
      return fail(QStringLiteral("o serviço não é um comando de linha"));
  }

  int appArgc = 1;
  char* appArgv[] = {argv0, nullptr};
  std::unique_ptr<QCoreApplication> app;
  if (command.kind == Command::Kind::Render && command.render.output == OutputKind::EscPos) {
    // The bytes come from the composed text alone: no GUI platform, no font database.
    app = std::make_unique<QCoreApplication>(appArgc, appArgv);
  } else {
    // No window is ever shown: without a chosen platform none needs a display server.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    app = std::make_unique<QGuiApplication>(appArgc, appArgv);
  }
  QCoreApplication::setApplicationName(QStringLiteral("Impresso"));
  try {
    if (command.kind == Command::Kind::TestPrint)
      print(stdout, testPrint(command.testPrint) + u'\n');
    else if (command.kind == Command::Kind::PrinterAdd)
      print(stdout, addEscPosQueue(command.printerAdd.name, command.printerAdd.uri) + u'\n');
    else
      renderReceipt(command.render);
  } catch (const std::exception& e) {
    return fail(errorText(e));
  }
  return kExitOk;
}

}  // namespace impresso::cli
