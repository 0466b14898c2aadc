/*
 * Writes go through a private temporary file beside the target, and only commit() replaces the
 * target with it. The constructor creates that file exclusively, and writeData either writes
 * everything or records the first error. commit() refuses after such an error, syncs and closes
 * the descriptor, renames the file and then syncs the folder. Every failure goes through fail(),
 * which discards the temporary file before throwing, and the destructor discards too, so an
 * uncommitted file is always removed.
 */
#include "common/whole_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <cerrno>
#include <utility>

#include <fcntl.h>
#include <unistd.h>

#include "common/error.h"

namespace impresso {

WholeFile::WholeFile(const QString& fileName, mode_t mode) : m_fileName(fileName) {
  const QByteArray target = QFile::encodeName(fileName);
  // A name of our own beside the file, so that the rename stays on one file system.
  for (int attempt = 0; m_fd < 0; ++attempt) {
    // The name is the target plus a random base-36 suffix. O_EXCL refuses a name that already
    // exists, so a clash just draws another name, up to 101 tries in all.
    m_temp = target + '.' + QByteArray::number(QRandomGenerator::global()->generate64(), 36) + ".tmp";
    m_fd = ::open(m_temp.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (m_fd < 0 && (errno != EEXIST || attempt == 100)) {
      const int error = errno;
      // Cleared before fail() so that discard() does not unlink a file this object did not create.
      m_temp.clear();  // not ours
      fail(error);
    }
  }
  // Unbuffered makes each QIODevice write reach writeData at once, so a failure shows up at that
  // write and not later at commit.
  QIODevice::open(QIODevice::WriteOnly | QIODevice::Unbuffered);
}

WholeFile::~WholeFile() { discard(); }

qint64 WholeFile::writeData(const char* data, qint64 size) {
  if (m_fd < 0 || m_writeError) return -1;
  for (qint64 done = 0; done < size;) {
    const ssize_t n = ::write(m_fd, data + done, size_t(size - done));
    if (n > 0) {
      done += n;
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      // A zero-byte write is recorded as ENOSPC. The first error sticks, so every later write
      // returns -1 and commit() throws it.
      m_writeError = n < 0 ? errno : ENOSPC;
      setErrorString(qt_error_string(m_writeError));
      return -1;
    }
  }
  return size;
}

void WholeFile::commit() {
  if (m_fd < 0) fail(EBADF);
  if (m_writeError) fail(m_writeError);
  // m_fd becomes -1 before anything can fail, so fail() and the destructor never close fd a second
  // time; each error path below closes it itself.
  const int fd = std::exchange(m_fd, -1);
  QIODevice::close();
  // The data reaches the disk before the rename makes it visible under the real name.
  if (::fsync(fd) != 0) {
    const int error = errno;
    ::close(fd);
    fail(error);
  }
  if (::close(fd) != 0) fail(errno);
  if (::rename(m_temp.constData(), QFile::encodeName(m_fileName).constData()) != 0) fail(errno);
  // After the rename the temporary name is gone, so discard() must no longer unlink it.
  m_temp.clear();
  // The rename itself is made durable by syncing the folder.
  const QByteArray folder = QFile::encodeName(QFileInfo(m_fileName).absolutePath());
  const int dirFd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // A folder that cannot be opened or synced is ignored, because the file is already in place.
  if (dirFd >= 0) {
    ::fsync(dirFd);
    ::close(dirFd);
  }
}

void WholeFile::fail(int error) {
  discard();
  throw Error(QStringLiteral("Não foi possível gravar \"%1\": %2")
                  .arg(QDir::toNativeSeparators(m_fileName), qt_error_string(error)));
}

void WholeFile::discard() {
  if (m_fd >= 0) ::close(std::exchange(m_fd, -1));
  if (!m_temp.isEmpty()) ::unlink(m_temp.constData());
  m_temp.clear();
  if (isOpen()) QIODevice::close();
}

}  // namespace impresso
