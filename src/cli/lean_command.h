#pragma once
// The command-line forms that need none of the service's libraries (databases, spooler, widgets,
// Qt Gui): help, version, status and the render of an order file to PDF, text or ESC/POS. The
// `impresso` command runs them in its own small process; every other form runs in the service
// program.
#include <optional>

#include "cli/command_line.h"

namespace impresso::cli {

// What the arguments ask for. Wrong ones are explained on the standard error: the caller ends
// with kExitUsage.
std::optional<Command> readCommandLine(int argc, char* argv[]);

bool isLeanCommand(const Command& command);

// Returned by runLeanCommand for a receipt the program's own PDF writer cannot lay out as Qt
// would: the service program renders it. Never a process's exit code.
inline constexpr int kRunServiceProgram = -1;

// Runs a lean form; returns the process's exit code, or kRunServiceProgram with the process as it
// was (working folder included). Creates its own core application: call it before any other.
int runLeanCommand(const Command& command, char* argv0);

// Writes "impresso: <message>" to the standard error; returns kExitFailure.
int failCommand(const QString& message);

}  // namespace impresso::cli
