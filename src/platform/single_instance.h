#pragma once
// The single-instance lock: an exclusive lock on a file in the user's runtime directory. The
// kernel drops it when the holding process ends, however it ends, so a crashed instance never
// blocks the next start; a lock file left behind is harmless.
#include <QString>
#include <memory>

class QLockFile;

namespace impresso {

class SingleInstanceLock {
 public:
  // The lock of the program; the file is <runtime dir>/<name>.lock.
  explicit SingleInstanceLock(const QString& name = QStringLiteral("Impresso"));
  // A lock on the given file, wherever it is (the store folder's lock).
  struct FilePath {
    QString path;
  };
  explicit SingleInstanceLock(FilePath file);
  ~SingleInstanceLock();  // releases the lock if held
  SingleInstanceLock(const SingleInstanceLock&) = delete;
  SingleInstanceLock& operator=(const SingleInstanceLock&) = delete;

  // Takes the lock without waiting. True when this object holds it now (also when it already
  // did); false when another holder has it or the file cannot be opened (see errorString()).
  // The program's lock also answers true, holding nothing, when the user has no folder of their
  // own to keep it in (lockDirectory() is empty): the store folder's lock then keeps one service
  // per store on its own, and a folder planted by another user cannot keep the service from
  // starting.
  bool tryLock();
  void unlock();
  bool isLocked() const;

  QString filePath() const { return m_path; }
  // Why the last tryLock failed: empty when another instance holds the lock.
  QString errorString() const { return m_error; }

  // The process that holds the lock of that name now, found without touching the lock (a service
  // starting at the same moment is never turned away); 0 when no one holds it.
  static qint64 holderPid(const QString& name = QStringLiteral("Impresso"));

  // The user's runtime directory (XDG_RUNTIME_DIR through QStandardPaths), or a private
  // per-user folder in the temporary directory when there is none. Either must be a directory of
  // the user's own that no one else can write to. Empty when neither is usable.
  static QString lockDirectory();

 private:
  QString m_path;
  QString m_error;
  bool m_withoutFolder = false;           // the program's lock, with no folder to keep it in
  int m_fd = -1;                          // Unix: the locked file
  std::unique_ptr<QLockFile> m_lockFile;  // elsewhere
};

}  // namespace impresso
