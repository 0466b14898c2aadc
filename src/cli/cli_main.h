#pragma once
// The command-line forms of the program: `impresso` with arguments never opens a window.

namespace impresso::cli {

// Runs the command the arguments ask for and returns the process's exit code (see
// command_line.h). Creates its own application object; call it before any other.
int runCommandLine(int argc, char* argv[]);

}  // namespace impresso::cli
