// `impresso`, the command people type. The forms that do one thing and end with Qt Core alone
// (help, version, status, render of an order file to PDF, text or ESC/POS) run here, so a script's
// render maps no Qt Gui, widgets, database clients or spooler and starts like a command line. The window, the
// headless service and the forms that need the stores, the database or CUPS run in the service program, which
// replaces this process (same process id for systemd, same arguments and environment).
#include <cstdio>
#include <cstdlib>
#include <optional>

#include "build_config.h"
#include "cli/lean_command.h"
#include "platform/sibling_program.h"

using namespace impresso;

int main(int argc, char* argv[]) {
  const std::optional<cli::Command> command = cli::readCommandLine(argc, argv);
  if (!command) return cli::kExitUsage;
  // The service program gets the environment as it came.
  if (!cli::isLeanCommand(*command))
    return cli::failCommand(execSiblingProgram(build::kServiceFromCommand, argv));
  // Every receipt converts times to local time; without TZ the C library checks /etc/localtime on
  // disk at each conversion.
  const bool setTz = !std::getenv("TZ");
  if (setTz) setenv("TZ", ":/etc/localtime", 0);
  const int code = cli::runLeanCommand(*command, argv[0]);
  if (code != cli::kRunServiceProgram) return code;
  if (setTz) unsetenv("TZ");
  return cli::failCommand(execSiblingProgram(build::kServiceFromCommand, argv));
}
