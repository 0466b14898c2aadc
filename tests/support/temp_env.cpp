#include "temp_env.h"

#include <QDir>
#include <QFile>
#include <stdexcept>

namespace testsupport {

ScopedWorkDir::ScopedWorkDir() {
  if (!dir_.isValid()) throw std::runtime_error("cannot create a temporary directory");
  oldCwd_ = QDir::currentPath();
  hadXdg_ = qEnvironmentVariableIsSet("XDG_CONFIG_HOME");
  oldXdg_ = qgetenv("XDG_CONFIG_HOME");
  QDir(dir_.path()).mkpath(QStringLiteral("config"));
  qputenv("XDG_CONFIG_HOME", QFile::encodeName(dir_.filePath(QStringLiteral("config"))));
  QDir::setCurrent(dir_.path());
}

ScopedWorkDir::~ScopedWorkDir() {
  QDir::setCurrent(oldCwd_);
  if (hadXdg_)
    qputenv("XDG_CONFIG_HOME", oldXdg_);
  else
    qunsetenv("XDG_CONFIG_HOME");
}

QString ScopedWorkDir::registryFile() const {
  return dir_.filePath(QStringLiteral("config/impresso/registry.reg"));
}

void ScopedWorkDir::installTemplate() const {
  const QString src = QStringLiteral(IMPRESSO_SOURCE_DIR "/templates/comprovante.fr3");
  const QString dst = dir_.filePath(QStringLiteral("comprovante.fr3"));
  QFile::remove(dst);
  if (!QFile::copy(src, dst)) throw std::runtime_error("cannot copy the receipt template");
}

}  // namespace testsupport
