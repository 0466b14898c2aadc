#pragma once
// Another program of this installation run in place of the current process.
#include <QString>

namespace impresso {

// Replaces this process by the program at relativePath from this program's own folder (the folder
// of /proc/self/exe: never PATH or a variable from outside), with the same arguments, environment
// and process id. Returns only when that fails, with the reason in Portuguese.
QString execSiblingProgram(const char* relativePath, char* argv[]);

// The program at relativePath from this program's own folder, when it exists; else empty.
QString siblingProgramPath(const char* relativePath);

}  // namespace impresso
