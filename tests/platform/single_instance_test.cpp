// The single-instance lock across real processes: the second holder is this test program run
// again with a filter that selects the disabled helper test below.
#include "platform/single_instance.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <cstdio>
#include <unistd.h>

using impresso::SingleInstanceLock;

namespace {

// Sets an environment variable for one test and restores it afterwards.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const QByteArray& value)
      : m_name(name), m_had(qEnvironmentVariableIsSet(name)), m_old(qgetenv(name)) {
    qputenv(name, value);
  }
  ~ScopedEnv() {
    if (m_had)
      qputenv(m_name, m_old);
    else
      qunsetenv(m_name);
  }

 private:
  const char* m_name;
  bool m_had;
  QByteArray m_old;
};

// Helper for the tests below, run in a child process: takes the lock, prints "held" or
// "refused", and holds the lock until its standard input closes or it is killed.
TEST(SingleInstanceChild, DISABLED_Hold) {
  SingleInstanceLock lock;
  const bool held = lock.tryLock();
  std::printf("\n%s\n", held ? "held" : "refused");
  std::fflush(stdout);
  if (held) {
    char buffer[16];
    while (::read(STDIN_FILENO, buffer, sizeof buffer) > 0) {
    }
  }
}

class SingleInstanceTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(m_runtimeDir.isValid()); }

  // Starts the helper; returns its answer ("held" or "refused").
  QString startChild(QProcess& child) {
    child.setProgram(QCoreApplication::applicationFilePath());
    child.setArguments({QStringLiteral("--gtest_also_run_disabled_tests"),
                        QStringLiteral("--gtest_filter=SingleInstanceChild.DISABLED_Hold")});
    child.setProcessChannelMode(QProcess::SeparateChannels);
    child.start();
    if (!child.waitForStarted(30000)) return QStringLiteral("not started");
    QByteArray out;
    while (child.waitForReadyRead(30000)) {
      out += child.readAllStandardOutput();
      for (const QByteArray& line : out.split('\n')) {
        if (line == "held" || line == "refused") return QString::fromLatin1(line);
      }
    }
    return QStringLiteral("no answer: ") + QString::fromLocal8Bit(out + child.readAllStandardError());
  }

  QTemporaryDir m_runtimeDir;  // 0700, as a runtime directory must be
  ScopedEnv m_runtimeEnv{"XDG_RUNTIME_DIR", QFile::encodeName(m_runtimeDir.path())};
};

TEST_F(SingleInstanceTest, OneHolderAtATimeInTheRuntimeDirectory) {
  SingleInstanceLock first;
  EXPECT_EQ(first.filePath(), QDir(m_runtimeDir.path()).filePath(QStringLiteral("Impresso.lock")));
  EXPECT_EQ(SingleInstanceLock::holderPid(), 0);
  ASSERT_TRUE(first.tryLock()) << first.errorString().toStdString();
  EXPECT_EQ(SingleInstanceLock::holderPid(), QCoreApplication::applicationPid());
  EXPECT_TRUE(first.tryLock());  // holding already
  EXPECT_TRUE(QFile::exists(first.filePath()));

  SingleInstanceLock second;
  EXPECT_FALSE(second.tryLock());
  EXPECT_TRUE(second.errorString().isEmpty());  // refused, not failed
  first.unlock();
  EXPECT_FALSE(first.isLocked());
  EXPECT_TRUE(second.tryLock());
}

TEST_F(SingleInstanceTest, AnotherProcessIsRefusedWhileHeld) {
  SingleInstanceLock lock;
  ASSERT_TRUE(lock.tryLock());
  QProcess child;
  EXPECT_EQ(startChild(child), QStringLiteral("refused"));
  EXPECT_TRUE(child.waitForFinished(30000));
  EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
}

TEST_F(SingleInstanceTest, AKilledHolderDoesNotBlockTheNextStart) {
  QProcess child;
  ASSERT_EQ(startChild(child), QStringLiteral("held"));
  EXPECT_EQ(SingleInstanceLock::holderPid(), child.processId());
  SingleInstanceLock lock;
  EXPECT_FALSE(lock.tryLock());
  EXPECT_EQ(SingleInstanceLock::holderPid(), child.processId()) << "asking must not take the lock";
  child.kill();  // a crash: no clean-up of any kind
  ASSERT_TRUE(child.waitForFinished(30000));
  EXPECT_TRUE(QFile::exists(lock.filePath()));  // the file stays behind and does not matter
  EXPECT_EQ(SingleInstanceLock::holderPid(), 0) << "the dead holder's process id is still in the file";
  EXPECT_TRUE(lock.tryLock()) << lock.errorString().toStdString();

  // And the next process after a clean end of this one.
  lock.unlock();
  QProcess next;
  EXPECT_EQ(startChild(next), QStringLiteral("held"));
  next.closeWriteChannel();
  EXPECT_TRUE(next.waitForFinished(30000));
}

// XDG_RUNTIME_DIR naming a folder others can write to is not used for the lock.
TEST_F(SingleInstanceTest, ARuntimeDirectoryOpenToOthersIsNotUsed) {
  QTemporaryDir tmp;
  ASSERT_TRUE(tmp.isValid());
  ScopedEnv tmpdir("TMPDIR", QFile::encodeName(tmp.path()));
  ASSERT_TRUE(QFile::setPermissions(m_runtimeDir.path(), QFileDevice::Permissions(0x7777)));
  const QString folder = SingleInstanceLock::lockDirectory();
  EXPECT_NE(folder, m_runtimeDir.path());
  EXPECT_TRUE(folder.startsWith(tmp.path() + QLatin1Char('/'))) << folder.toStdString();
  SingleInstanceLock lock;
  EXPECT_TRUE(lock.tryLock()) << lock.errorString().toStdString();
  EXPECT_FALSE(lock.filePath().startsWith(m_runtimeDir.path()));
}

TEST_F(SingleInstanceTest, WithoutARuntimeDirectoryAPrivateTempFolderIsUsed) {
  QTemporaryDir tmp;
  ASSERT_TRUE(tmp.isValid());
  ScopedEnv tmpdir("TMPDIR", QFile::encodeName(tmp.path()));
  const QString notADir = m_runtimeDir.filePath(QStringLiteral("file"));
  ASSERT_TRUE(QFile(notADir).open(QIODevice::WriteOnly));
  ScopedEnv unusable("XDG_RUNTIME_DIR", QFile::encodeName(notADir));

  // Qt's own stand-in under the temporary directory.
  const QString qtFolder = SingleInstanceLock::lockDirectory();
  ASSERT_TRUE(qtFolder.startsWith(tmp.path() + QLatin1Char('/'))) << qtFolder.toStdString();
  {
    SingleInstanceLock lock;
    EXPECT_TRUE(lock.tryLock()) << lock.errorString().toStdString();
  }

  // When someone has planted a file there, a folder of our own.
  ASSERT_TRUE(QDir(qtFolder).removeRecursively());
  ASSERT_TRUE(QFile(qtFolder).open(QIODevice::WriteOnly));
  const QString own = tmp.filePath(QStringLiteral("impresso-") + QString::number(::getuid()));

  // A link planted in its place is not followed, and does not keep the service from starting:
  // the store folder's lock is then the one that counts.
  QTemporaryDir elsewhere;
  ASSERT_TRUE(QFile::link(elsewhere.path(), own));
  EXPECT_TRUE(SingleInstanceLock::lockDirectory().isEmpty());
  {
    SingleInstanceLock withoutFolder;
    EXPECT_TRUE(withoutFolder.tryLock()) << withoutFolder.errorString().toStdString();
    EXPECT_TRUE(withoutFolder.filePath().isEmpty());
    EXPECT_TRUE(QDir(elsewhere.path()).isEmpty());
    EXPECT_EQ(SingleInstanceLock::holderPid(), 0);
  }
  ASSERT_TRUE(QFile::remove(own));

  // A folder of another user's, open to all, neither.
  if (::geteuid() == 0) {
    ASSERT_TRUE(QDir().mkdir(own));
    ASSERT_EQ(::chown(QFile::encodeName(own).constData(), 65534, 65534), 0);
    ASSERT_TRUE(QFile::setPermissions(own, QFileDevice::Permissions(0x7777)));
    EXPECT_TRUE(SingleInstanceLock::lockDirectory().isEmpty());
    SingleInstanceLock withoutFolder;
    EXPECT_TRUE(withoutFolder.tryLock()) << withoutFolder.errorString().toStdString();
    EXPECT_TRUE(QDir(own).isEmpty());
    ASSERT_TRUE(QDir().rmdir(own));
  }

  // A folder of ours left open to others is made private again.
  ASSERT_TRUE(QDir().mkdir(own));
  ASSERT_TRUE(QFile::setPermissions(own, QFileDevice::Permissions(0x7777)));
  EXPECT_EQ(SingleInstanceLock::lockDirectory(), own);
  EXPECT_EQ(
      QFile::permissions(own) & (QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup |
                                 QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther),
      QFileDevice::Permissions());
  SingleInstanceLock lock;
  EXPECT_TRUE(lock.tryLock()) << lock.errorString().toStdString();
  EXPECT_EQ(lock.filePath(), QDir(own).filePath(QStringLiteral("Impresso.lock")));
}

}  // namespace
