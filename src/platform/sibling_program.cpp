/*
 * Finds the folder of the running executable through /proc/self/exe and builds paths to programs
 * beside it, either to check that one exists and is executable or to replace the current process
 * with it through execv.
 */
#include "platform/sibling_program.h"

#include <unistd.h>

#include <QFileInfo>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

namespace impresso {
namespace {

// The folder this program's file is in, symbolic links resolved by the kernel; empty when unknown.
std::string ownFolder() {
  std::vector<char> path(4096);
  const ssize_t n = ::readlink("/proc/self/exe", path.data(), path.size());
  // readlink writes no terminating NUL, and a result that fills the whole buffer may be cut short,
  // so it is refused as unknown.
  if (n <= 0 || size_t(n) >= path.size()) return {};
  const std::string file(path.data(), size_t(n));
  return file.substr(0, file.rfind('/'));
}

}  // namespace

QString siblingProgramPath(const char* relativePath) {
  const std::string folder = ownFolder();
  if (folder.empty()) return {};
  const QFileInfo program(QString::fromLocal8Bit((folder + '/' + relativePath).c_str()));
  // A directory or a file without execute permission gives an empty string; a found program comes
  // back with its links resolved.
  return program.isFile() && program.isExecutable() ? program.canonicalFilePath() : QString();
}

QString execSiblingProgram(const char* relativePath, char* argv[]) {
  const std::string folder = ownFolder();
  if (folder.empty())
    return QStringLiteral("não foi possível saber a pasta do programa: %1")
        .arg(QString::fromLocal8Bit(std::strerror(errno)));
  const std::string program = folder + '/' + relativePath;
  ::execv(program.c_str(), argv);
  return QStringLiteral("não foi possível iniciar %1: %2")
      .arg(QString::fromLocal8Bit(program.c_str()), QString::fromLocal8Bit(std::strerror(errno)));
}

}  // namespace impresso
