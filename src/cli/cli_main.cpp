#include "cli/cli_main.h"

#include <QCoreApplication>
#include <QDir>
#include <QGuiApplication>
#include <QTextStream>
#include <cstdio>
#include <exception>
#include <memory>

#include "cli/configure_command.h"
#include "cli/lean_command.h"
#include "cli/receipt_output.h"
#include "cli/render_command.h"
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

QtMessageHandler qtMessageHandler = nullptr;

// Qt's note that XDG_RUNTIME_DIR is unset (cron, su, ssh without a login session) is nothing a
// command's user can act on, and the commands keep no runtime files: it is left out of their output.
void withoutRuntimeDirNote(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  if (type == QtWarningMsg && message.startsWith(QLatin1String("QStandardPaths: XDG_RUNTIME_DIR not set")))
    return;
  if (qtMessageHandler) qtMessageHandler(type, context, message);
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
    return failCommand(errorText(e));
  }
  return kExitOk;
}

}  // namespace

int runCommand(const Command& command, char* argv0) {
  // The service program draws every PDF with Qt: it gets the receipts the command's own writer
  // leaves to it.
  const bool drawnWithQt = command.kind == Command::Kind::Render && outputNeedsFonts(command.render.output);
  if (isLeanCommand(command) && !drawnWithQt) return runLeanCommand(command, argv0);
  switch (command.kind) {
    case Command::Kind::Configure:
      return runConfigure(command.configure, argv0);
    case Command::Kind::Render:
    case Command::Kind::TestPrint:
      // The store folder's settings, connection and template, as the service started from the menu.
      if (command.storeFolder && !QDir::setCurrent(storeFolderPath()))
        return failCommand(QStringLiteral("a pasta da loja %1 não existe").arg(storeFolderPath()));
      break;
    case Command::Kind::PrinterAdd:
      break;
    default:
      return failCommand(QStringLiteral("o serviço não é um comando de linha"));
  }

  int appArgc = 1;
  char* appArgv[] = {argv0, nullptr};
  std::unique_ptr<QCoreApplication> app;
  if (command.kind == Command::Kind::Render && !outputNeedsFonts(command.render.output)) {
    // Text and ESC/POS come from the composed text alone: no GUI platform, no font database.
    app = std::make_unique<QCoreApplication>(appArgc, appArgv);
  } else {
    // No window is ever shown: without a chosen platform none needs a display server.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    qtMessageHandler = qInstallMessageHandler(withoutRuntimeDirNote);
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
    return failCommand(errorText(e));
  }
  return kExitOk;
}

}  // namespace impresso::cli
