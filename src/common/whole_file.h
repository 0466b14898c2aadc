#pragma once
// A file written whole or not at all. The bytes go to a temporary file beside it; commit() flushes
// that to disk and renames it over the file only when every byte was written and the close
// succeeded, so a full disk or a crash leaves the old file (or none) and no temporary file.
// QSaveFile is not enough here: its commit() takes a file whose last buffered bytes did not fit.
#include <QIODevice>
#include <QString>
#include <sys/types.h>

namespace impresso {

class WholeFile : public QIODevice {
 public:
  // Opens the temporary file for writing; a new file gets `mode` (less the umask). Throws Error
  // "Não foi possível gravar \"<file>\": <reason>" when it cannot be created.
  explicit WholeFile(const QString& fileName, mode_t mode = 0666);
  ~WholeFile() override;  // removes the temporary file unless committed

  const QString& fileName() const { return m_fileName; }
  // Throws the same Error when a write fell short or failed, or the file cannot be flushed,
  // closed or renamed; the file is then left as it was.
  void commit();

  bool isSequential() const override { return true; }

 protected:
  qint64 readData(char*, qint64) override { return -1; }
  // Writes all of it or fails: a short write is an error, never a smaller count.
  qint64 writeData(const char* data, qint64 size) override;

 private:
  [[noreturn]] void fail(int error);
  void discard();

  QString m_fileName;
  QByteArray m_temp;  // the temporary file's name, encoded
  int m_fd = -1;
  int m_writeError = 0;  // errno of the first failed write
};

}  // namespace impresso
