#pragma once
// The command-line forms that need none of the service's libraries (databases, spooler, widgets):
// help, version, status and the render of an order file. The `impresso` command runs them in its
// own small process; every other form runs in the service program.
#include <optional>

#include "cli/command_line.h"

namespace impresso::cli {

// What the arguments ask for. Wrong ones are explained on the standard error: the caller ends
// with kExitUsage.
std::optional<Command> readCommandLine(int argc, char* argv[]);

bool isLeanCommand(const Command& command);

// Runs a lean form; returns the process's exit code. Creates its own application object: a core
// application, or a GUI one only for an output drawn with fonts. Call it before any other.
int runLeanCommand(const Command& command, char* argv0);

// Writes "impresso: <message>" to the standard error; returns kExitFailure.
int failCommand(const QString& message);

}  // namespace impresso::cli
