// The store folder's lock across real processes, whatever each process's runtime directory is:
// the second holder is this test program run again, selecting the disabled helper test below.
#include "platform/store_lock.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <cstdio>

using impresso::StoreFolderLock;

namespace {

// Helper run in a child process: locks the folder named by IMPRESSO_TEST_STORE, prints "held" or
// the refusal, and holds the lock until its standard input closes or it is killed.
TEST(StoreLockChild, DISABLED_Hold) {
  StoreFolderLock lock(qEnvironmentVariable("IMPRESSO_TEST_STORE"));
  const QString problem = lock.tryLock();
  std::printf("\n%s\n", problem.isEmpty() ? "held" : qPrintable(problem));
  std::fflush(stdout);
  if (problem.isEmpty()) {
    char buffer[16];
    while (::read(STDIN_FILENO, buffer, sizeof buffer) > 0) {
    }
  }
}

class StoreLockTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(m_store.isValid()); }

  // Starts the helper on the store folder with the given runtime directory (unset when empty);
  // returns its answer line.
  QString startChild(QProcess& child, const QString& runtimeDir) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("IMPRESSO_TEST_STORE"), m_store.path());
    if (runtimeDir.isEmpty())
      env.remove(QStringLiteral("XDG_RUNTIME_DIR"));
    else
      env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtimeDir);
    child.setProcessEnvironment(env);
    child.setProgram(QCoreApplication::applicationFilePath());
    child.setArguments({QStringLiteral("--gtest_also_run_disabled_tests"),
                        QStringLiteral("--gtest_filter=StoreLockChild.DISABLED_Hold")});
    child.start();
    if (!child.waitForStarted(30000)) return QStringLiteral("not started");
    QByteArray out;
    while (child.waitForReadyRead(30000)) {
      out += child.readAllStandardOutput();
      for (const QByteArray& line : out.split('\n')) {
        if (line == "held" || line.startsWith("Outro") || line.startsWith("Não"))
          return QString::fromUtf8(line);
      }
    }
    return QStringLiteral("no answer: ") + QString::fromLocal8Bit(out + child.readAllStandardError());
  }

  QTemporaryDir m_store;
  QTemporaryDir m_runtimeA, m_runtimeB;
};

TEST_F(StoreLockTest, ASecondProcessIsRefusedWhateverItsRuntimeDirectory) {
  QProcess holder;
  ASSERT_EQ(startChild(holder, m_runtimeA.path()), QStringLiteral("held"));
  EXPECT_TRUE(QFile::exists(QDir(m_store.path()).filePath(QStringLiteral("impresso.lock"))));

  const QString refusal = QStringLiteral("Outro Impresso já atende esta pasta: ") + m_store.path();
  for (const QString& runtimeDir : {m_runtimeA.path(), m_runtimeB.path(), QString()}) {
    QProcess second;
    EXPECT_EQ(startChild(second, runtimeDir), refusal) << "runtime dir: " << runtimeDir.toStdString();
    EXPECT_TRUE(second.waitForFinished(30000));
  }
  StoreFolderLock here(m_store.path());
  EXPECT_EQ(here.tryLock(), refusal);
  EXPECT_FALSE(here.isLocked());

  // A crash of the holder frees the folder; the file it leaves behind does not matter.
  holder.kill();
  ASSERT_TRUE(holder.waitForFinished(30000));
  EXPECT_EQ(here.tryLock(), QString());
  EXPECT_TRUE(here.isLocked());
  QProcess next;
  EXPECT_NE(startChild(next, m_runtimeB.path()), QStringLiteral("held"));
  next.waitForFinished(30000);
  here.unlock();
  EXPECT_EQ(startChild(next, m_runtimeB.path()), QStringLiteral("held"));
  next.closeWriteChannel();
  EXPECT_TRUE(next.waitForFinished(30000));
}

TEST_F(StoreLockTest, OtherFoldersAreIndependentAndTheWorkingDirectoryIsTheDefault) {
  QTemporaryDir other;
  StoreFolderLock first(m_store.path());
  StoreFolderLock second(other.path());
  EXPECT_EQ(first.tryLock(), QString());
  EXPECT_EQ(second.tryLock(), QString());

  const QString previous = QDir::currentPath();
  ASSERT_TRUE(QDir::setCurrent(m_store.path()));
  StoreFolderLock inWorkingDir;
  const QString problem = inWorkingDir.tryLock();
  QDir::setCurrent(previous);
  EXPECT_EQ(inWorkingDir.folder(), QDir(m_store.path()).absolutePath());
  EXPECT_TRUE(problem.startsWith(QStringLiteral("Outro Impresso"))) << problem.toStdString();
}

TEST_F(StoreLockTest, AFolderThatCannotHoldTheLockFileGivesTheReason) {
  const QString missing = m_store.filePath(QStringLiteral("missing"));
  StoreFolderLock lock(missing);
  const QString problem = lock.tryLock();
  EXPECT_TRUE(problem.startsWith(QStringLiteral("Não foi possível bloquear a pasta ") + missing))
      << problem.toStdString();
  EXPECT_FALSE(lock.isLocked());

  // A link planted as the lock file is not followed.
  QTemporaryDir elsewhere;
  ASSERT_TRUE(QFile::link(elsewhere.filePath(QStringLiteral("target")),
                          m_store.filePath(QStringLiteral("impresso.lock"))));
  StoreFolderLock planted(m_store.path());
  EXPECT_TRUE(planted.tryLock().startsWith(QStringLiteral("Não foi possível"))) << "link followed";
  EXPECT_FALSE(QFile::exists(elsewhere.filePath(QStringLiteral("target"))));
}

}  // namespace
