#pragma once
// The program's arguments, and the command-line forms that do one thing and end (help, version,
// render, test-print, status). None of them opens a window.
#include <optional>

#include "cli/command_line.h"

namespace impresso::cli {

// What the arguments ask for. Wrong ones are explained on the standard error: the caller ends
// with kExitUsage.
std::optional<Command> readCommandLine(int argc, char* argv[]);

// Runs a form that does one thing and ends; returns the process's exit code. Creates its own
// application object: call it before any other.
int runCommand(const Command& command, char* argv0);

}  // namespace impresso::cli
