/*
 * Puts a SingleInstanceLock on the lock file inside a store folder, made absolute once at
 * construction, and turns a failed tryLock into a message: the lock's own error when it has one,
 * else that another program serves the folder.
 */
#include "platform/store_lock.h"

#include <QDir>

namespace impresso {

namespace {

QString absoluteFolder(const QString& folder) {
  return QDir(folder.isEmpty() ? QDir::currentPath() : folder).absolutePath();
}

}  // namespace

StoreFolderLock::StoreFolderLock(const QString& folder)
    : m_folder(absoluteFolder(folder)),
      m_lock(SingleInstanceLock::FilePath{QDir(m_folder).filePath(QString::fromLatin1(kFileName))}) {}

QString StoreFolderLock::tryLock() {
  if (m_lock.tryLock()) return {};
  const QString why = m_lock.errorString();
  if (!why.isEmpty()) return QStringLiteral("Não foi possível bloquear a pasta %1: %2").arg(m_folder, why);
  return QStringLiteral("Outro Impresso já atende esta pasta: %1").arg(m_folder);
}

}  // namespace impresso
