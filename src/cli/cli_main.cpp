#include "cli/cli_main.h"

#include <QGuiApplication>
#include <QStringList>
#include <cstdio>
#include <exception>

#include "build_config.h"
#include "cli/command_line.h"
#include "cli/render_command.h"
#include "cli/test_print_command.h"
#include "common/error.h"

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

}  // namespace

int runCommandLine(int argc, char* argv[]) {
  // The arguments are read here rather than by Qt, which would take "-platform" and the like.
  QStringList args;
  for (int i = 1; i < argc; ++i) args << QString::fromLocal8Bit(argv[i]);

  Command command;
  try {
    command = parseCommandLine(args);
  } catch (const UsageError& e) {
    print(stderr, QStringLiteral("impresso: %1\nUse \"impresso --help\" para ver as formas de uso.\n")
                      .arg(e.message()));
    return kExitUsage;
  }

  switch (command.kind) {
    case Command::Kind::Help:
      print(stdout, helpText());
      return kExitOk;
    case Command::Kind::Version:
      print(stdout, QStringLiteral("impresso %1\n").arg(QString::fromLatin1(build::kVersion)));
      return kExitOk;
    case Command::Kind::Render:
    case Command::Kind::TestPrint:
      break;
  }

  // No window is ever shown: without a chosen platform none needs a display server.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  int appArgc = 1;
  char* appArgv[] = {argv[0], nullptr};
  QGuiApplication app(appArgc, appArgv);
  QGuiApplication::setApplicationName(QStringLiteral("Impresso"));
  try {
    if (command.kind == Command::Kind::TestPrint)
      print(stdout, testPrint(command.testPrint) + u'\n');
    else
      renderReceipt(command.render);
  } catch (const std::exception& e) {
    return fail(errorText(e));
  }
  return kExitOk;
}

}  // namespace impresso::cli
