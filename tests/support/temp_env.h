#pragma once
// A private working directory and XDG_CONFIG_HOME for one test; both are restored afterwards.
#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

namespace testsupport {

class ScopedWorkDir {
 public:
  ScopedWorkDir();
  ~ScopedWorkDir();
  ScopedWorkDir(const ScopedWorkDir&) = delete;
  ScopedWorkDir& operator=(const ScopedWorkDir&) = delete;

  QString path() const { return m_dir.path(); }
  QString filePath(const QString& name) const { return m_dir.filePath(name); }
  // The per-user registry file the settings layer writes under this test's XDG_CONFIG_HOME.
  QString registryFile() const;
  // Copies the default receipt template into the working directory.
  void installTemplate() const;

 private:
  QTemporaryDir m_dir;
  QString m_oldCwd;
  QByteArray m_oldXdg;
  bool m_hadXdg = false;
};

}  // namespace testsupport
