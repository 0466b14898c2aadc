#include "platform/single_instance.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif
#include <QLockFile>

namespace impresso {

namespace {

#ifdef Q_OS_UNIX
QString systemError(int err) { return QString::fromLocal8Bit(std::strerror(err)); }

// A real directory (not a link) owned by us; with `makePrivate`, one open to others is closed.
bool isOwnFolder(const QString& dir, bool makePrivate) {
  const QByteArray native = QFile::encodeName(dir);
  struct stat st {};
  if (::lstat(native.constData(), &st) != 0) return false;
  if (!S_ISDIR(st.st_mode) || st.st_uid != ::getuid()) return false;
  if ((st.st_mode & 0077) == 0) return true;
  return makePrivate && ::chmod(native.constData(), 0700) == 0;
}

// A folder of our own in the shared temporary directory, made 0700. Another user can create it
// first (its name is known): then it is not used.
QString privateTempDir() {
  const QString dir = QDir::tempPath() + QStringLiteral("/impresso-") + QString::number(::getuid());
  if (::mkdir(QFile::encodeName(dir).constData(), 0700) != 0 && errno != EEXIST) return {};
  return isOwnFolder(dir, true) ? dir : QString();
}

// The holder of an flock on the file: the process id it wrote there, when the kernel's table of
// locks shows that process holding a lock on the file's inode ("1: FLOCK  ADVISORY  WRITE <pid>
// <major>:<minor>:<inode> 0 EOF"). The inode alone is compared: on layered file systems the table
// names the lower device. Nothing is locked, so a service starting meanwhile is never turned away.
qint64 flockHolder(const QString& path) {
  QFile file(path);
  struct stat st {};
  if (::stat(QFile::encodeName(path).constData(), &st) != 0 || !file.open(QIODevice::ReadOnly)) return 0;
  const QByteArray pid = file.read(32).trimmed();
  const QByteArray inode = ':' + QByteArray::number(quint64(st.st_ino));
  QFile locks(QStringLiteral("/proc/locks"));
  if (pid.isEmpty() || !locks.open(QIODevice::ReadOnly)) return 0;
  for (const QByteArray& line : locks.readAll().split('\n')) {
    const QList<QByteArray> fields = line.simplified().split(' ');
    // A waiter's line reads "1: -> FLOCK ...": only holders count.
    if (fields.size() >= 6 && fields[1] == "FLOCK" && fields[4] == pid && fields[5].endsWith(inode))
      return pid.toLongLong();
  }
  return 0;
}
#endif

}  // namespace

qint64 SingleInstanceLock::holderPid(const QString& name) {
  const QString dir = lockDirectory();
  if (dir.isEmpty()) return 0;
#ifdef Q_OS_UNIX
  return flockHolder(QDir(dir).filePath(name + QStringLiteral(".lock")));
#else
  qint64 pid = 0;
  QLockFile file(QDir(dir).filePath(name + QStringLiteral(".lock")));
  return file.getLockInfo(&pid, nullptr, nullptr) ? pid : 0;
#endif
}

QString SingleInstanceLock::lockDirectory() {
  // Without XDG_RUNTIME_DIR (cron, su, an ssh session without logind) Qt warns on standard error
  // and makes a folder of its own in /tmp: a command's output stays clean, and the private folder
  // below serves instead.
  const QString runtime = qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR")
                              ? QString()
                              : QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
#ifdef Q_OS_UNIX
  // Only a folder no one else can write to: a lock file planted by another user would keep the
  // service from starting.
  if (!runtime.isEmpty() && isOwnFolder(runtime, false)) return runtime;
  return privateTempDir();
#else
  if (!runtime.isEmpty() && QDir(runtime).exists()) return runtime;
  const QString temp = QStandardPaths::writableLocation(QStandardPaths::TempLocation);
  return QDir().mkpath(temp) ? temp : QString();
#endif
}

SingleInstanceLock::SingleInstanceLock(const QString& name) {
  const QString dir = lockDirectory();
  if (dir.isEmpty())
    m_withoutFolder = true;
  else
    m_path = QDir(dir).filePath(name + QStringLiteral(".lock"));
}

SingleInstanceLock::SingleInstanceLock(FilePath file) : m_path(std::move(file.path)) {}

SingleInstanceLock::~SingleInstanceLock() { unlock(); }

bool SingleInstanceLock::isLocked() const {
#ifdef Q_OS_UNIX
  return m_fd >= 0;
#else
  return m_lockFile != nullptr;
#endif
}

bool SingleInstanceLock::tryLock() {
  if (isLocked()) return true;
  m_error.clear();
  if (m_withoutFolder) return true;
  if (m_path.isEmpty()) {
    m_error = QStringLiteral("no runtime directory for the lock file");
    return false;
  }
#ifdef Q_OS_UNIX
  const QByteArray native = QFile::encodeName(m_path);
  // No truncation on open: the file of a running holder is left as it is.
  const int fd = ::open(native.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) {
    m_error = m_path + QStringLiteral(": ") + systemError(errno);
    return false;
  }
  int rc;
  do {
    rc = ::flock(fd, LOCK_EX | LOCK_NB);
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) {
    const int err = errno;
    ::close(fd);
    if (err != EWOULDBLOCK) m_error = m_path + QStringLiteral(": ") + systemError(err);
    return false;
  }
  m_fd = fd;
  // The holder's process id, for whoever looks at the file; the lock itself is what counts.
  const QByteArray pid = QByteArray::number(qint64(::getpid())) + '\n';
  if (::ftruncate(fd, 0) == 0) {
    [[maybe_unused]] const ssize_t written = ::pwrite(fd, pid.constData(), size_t(pid.size()), 0);
  }
  return true;
#else
  // Other systems: QLockFile, whose lock the system also drops with the process.
  auto file = std::make_unique<QLockFile>(m_path);
  file->setStaleLockTime(0);
  if (!file->tryLock(0)) {
    if (file->error() != QLockFile::LockFailedError)
      m_error = m_path + QStringLiteral(": the lock file cannot be written");
    return false;
  }
  m_lockFile = std::move(file);
  return true;
#endif
}

void SingleInstanceLock::unlock() {
#ifdef Q_OS_UNIX
  if (m_fd < 0) return;
  ::flock(m_fd, LOCK_UN);
  ::close(m_fd);
  m_fd = -1;
#else
  m_lockFile.reset();
#endif
}

}  // namespace impresso
