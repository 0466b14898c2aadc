/*
 * Points the current directory and XDG_CONFIG_HOME into a fresh temporary directory for a test's
 * lifetime, saving both first and restoring them in the destructor.
 */
#include "temp_env.h"

#include <QDir>
#include <QFile>
#include <stdexcept>

namespace testsupport {

ScopedWorkDir::ScopedWorkDir() {
  if (!m_dir.isValid()) throw std::runtime_error("cannot create a temporary directory");
  m_oldCwd = QDir::currentPath();
  // Whether the variable was set is kept apart from its value, so a variable that was unset is
  // unset again rather than left empty.
  m_hadXdg = qEnvironmentVariableIsSet("XDG_CONFIG_HOME");
  m_oldXdg = qgetenv("XDG_CONFIG_HOME");
  QDir(m_dir.path()).mkpath(QStringLiteral("config"));
  qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_dir.filePath(QStringLiteral("config"))));
  QDir::setCurrent(m_dir.path());
}

ScopedWorkDir::~ScopedWorkDir() {
  QDir::setCurrent(m_oldCwd);
  if (m_hadXdg)
    qputenv("XDG_CONFIG_HOME", m_oldXdg);
  else
    qunsetenv("XDG_CONFIG_HOME");
}

QString ScopedWorkDir::registryFile() const {
  return m_dir.filePath(QStringLiteral("config/impresso/registry.reg"));
}

void ScopedWorkDir::installTemplate() const {
  const QString src = QStringLiteral(IMPRESSO_SOURCE_DIR "/templates/comprovante.fr3");
  const QString dst = m_dir.filePath(QStringLiteral("comprovante.fr3"));
  // Removing first lets a repeated call replace the file, since QFile::copy does not overwrite.
  QFile::remove(dst);
  if (!QFile::copy(src, dst)) throw std::runtime_error("cannot copy the receipt template");
}

}  // namespace testsupport
