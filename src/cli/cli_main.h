#pragma once
// The command-line forms that do one thing and end (help, version, render, test-print, status,
// printer add, configure), as the service program runs them. None of them opens a window.
#include "cli/command_line.h"
#include "cli/lean_command.h"

namespace impresso::cli {

// Runs a form that does one thing and ends; returns the process's exit code. Creates its own
// application object: call it before any other.
int runCommand(const Command& command, char* argv0);

}  // namespace impresso::cli
