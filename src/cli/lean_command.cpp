#include "cli/lean_command.h"

#include <QCoreApplication>
#include <QDir>
#include <QGuiApplication>
#include <QStringList>
#include <cstdio>
#include <exception>
#include <memory>

#include "build_config.h"
#include "cli/receipt_output.h"
#include "cli/status_command.h"
#include "common/error.h"
#include "platform/store_folder.h"

namespace impresso::cli {
namespace {

void print(FILE* stream, const QString& text) {
  std::fputs(text.toUtf8().constData(), stream);
  std::fflush(stream);
}

int runRender(const RenderOptions& options, bool storeFolder, char* argv0) {
  // The store folder's template, as the service started from the menu uses.
  if (storeFolder && !QDir::setCurrent(storeFolderPath()))
    return failCommand(QStringLiteral("a pasta da loja %1 não existe").arg(storeFolderPath()));
  int appArgc = 1;
  char* appArgv[] = {argv0, nullptr};
  std::unique_ptr<QCoreApplication> app;
  if (outputNeedsFonts(options.output)) {
    // No window is ever shown: without a chosen platform none needs a display server.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    app = std::make_unique<QGuiApplication>(appArgc, appArgv);
  } else {
    // Text and ESC/POS come from the composed text alone: no GUI platform, no font database.
    app = std::make_unique<QCoreApplication>(appArgc, appArgv);
  }
  QCoreApplication::setApplicationName(QStringLiteral("Impresso"));
  try {
    renderOrderFile(options);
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
      return !command.render.orderCode;
    default:
      return false;
  }
}

int failCommand(const QString& message) {
  print(stderr, QStringLiteral("impresso: %1\n").arg(message));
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
