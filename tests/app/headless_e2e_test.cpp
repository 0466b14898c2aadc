// The built program without a window: `impresso --headless` with no display server at all, against
// the private MariaDB and CUPS. It prints a store's waiting orders and marks them, writes its log
// lines on the standard output, stops cleanly on SIGTERM and SIGINT, and refuses to start, with
// the reason, where it could not do its work. Without the services' environment the tests fail.
#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QScopeGuard>
#include <QThread>
#include <algorithm>
#include <csignal>
#include <cstring>
#include <memory>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "build_config.h"
#include "settings/print_settings.h"
#include "support/cups_queues.h"
#include "support/headless_run.h"
#include "support/program_e2e.h"
#include "support/silent_server.h"
#include "support/store_setup.h"
#include "support/temp_env.h"
#include "support/test_mariadb.h"

using namespace impresso;

namespace {

constexpr int kStoreId = 42;
// A log line: "dd-mm-yy hh:mm:ss - text", or the start and stop lines.
const QRegularExpression kStamped(QStringLiteral("^\\d\\d-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d "));

using e2e::HeadlessRun;

class HeadlessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(runtime.isValid());
    work.installTemplate();
    queue = QStringLiteral("Headless%1").arg(++runs);
    printtest::addQueue(queue);
    printtest::clearQueue(queue);
    db.exec(QStringLiteral("INSERT INTO company (id, name) VALUES (%1, 'Pizzaria Bella'); "
                           "INSERT INTO users_company (id, name) VALUES (3, 'Caixa')")
                .arg(kStoreId));
  }
  void TearDown() override { printtest::deleteQueue(queue); }

  void storeSettings(bool printDirectly) {
    PrintSettings settings;
    settings.storeId = kStoreId;
    settings.printer(PrinterSlot::First).printer = queue;
    settings.printer(PrinterSlot::First).copies = 1;
    settings.printDirectly = printDirectly;
    settings.paperWidth = 80;
    ASSERT_TRUE(settings.save());
  }
  void storeConnection() { testsupport::storeConnection(db.connectionSettings()); }
  int order(const QString& code) { return testsupport::insertWaitingOrder(db, kStoreId, code); }
  // Another session that holds the orders table locked for some seconds, as a long statement on
  // the platform's side would; started once the lock is taken.
  std::unique_ptr<QProcess> holdOrdersLock(int seconds) {
    const testsupport::MariaDbParams p = db.params();
    auto client = std::make_unique<QProcess>();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("MYSQL_PWD"), p.password);
    client->setProcessEnvironment(env);
    client->start(QStringLiteral("mariadb"),
                  {QStringLiteral("--unbuffered"), QStringLiteral("--protocol=TCP"),
                   QStringLiteral("--host=%1").arg(p.host), QStringLiteral("--port=%1").arg(p.port),
                   QStringLiteral("--user=%1").arg(p.user), db.name(), QStringLiteral("-e"),
                   QStringLiteral("LOCK TABLES orders WRITE; SELECT 'locked'; DO SLEEP(%1); UNLOCK TABLES")
                       .arg(seconds)});
    if (!client->waitForStarted(10000)) throw std::runtime_error("cannot start the mariadb client");
    QByteArray out;
    const auto locked = [&] {
      client->waitForReadyRead(100);
      out += client->readAllStandardOutput();
      return out.contains("locked") || client->state() == QProcess::NotRunning;
    };
    if (!e2e::waitFor(locked, 10000) || !out.contains("locked"))
      throw std::runtime_error("the orders table could not be locked: " +
                               client->readAllStandardError().toStdString());
    return client;
  }
  bool isPrinted(int id) {
    return db.scalar(QStringLiteral("select printed from orders where id=%1").arg(id)) == u"1";
  }

  static inline int runs = 0;
  testsupport::ScopedWorkDir work;
  QTemporaryDir runtime;
  testsupport::TestDatabase db;
  QString queue;
};

TEST_F(HeadlessTest, PrintsMarksLogsAndStopsOnSignal) {
  storeSettings(true);
  storeConnection();
  const int first = order(QStringLiteral("7001"));
  const int second = order(QStringLiteral("7002"));

  // SIGTERM (systemd's stop) and SIGINT (Ctrl-C) stop it the same way.
  for (const int signal : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(signal == SIGTERM ? "SIGTERM" : "SIGINT");
    std::unique_ptr<QProcess> lock;
    if (signal == SIGINT) {
      // The stop comes while the first cycle waits for the orders, locked by another session for
      // a few seconds: the wait is given up at once, nothing printed or marked.
      order(QStringLiteral("7003"));
      lock = holdOrdersLock(8);
    }
    HeadlessRun program(work.path(), runtime.path());
    if (signal == SIGTERM) {
      ASSERT_TRUE(e2e::waitFor([&] { return isPrinted(first) && isPrinted(second); }, 60000))
          << program.out().toStdString() << program.err().toStdString();
      EXPECT_EQ(printtest::waitForPdfs(queue, 2).size(), 2);
      // The order's line, as the window shows it.
      ASSERT_TRUE(e2e::waitFor([&] { return program.out().contains("7002 - Maria WhatsApp: "); }, 10000))
          << program.out().toStdString();
      EXPECT_TRUE(program.out().contains("7001 - Maria WhatsApp: "));
    }
    if (lock) {
      ASSERT_TRUE(e2e::waitFor([&] { return program.out().contains("Serviço iniciado"); }, 30000));
      QThread::msleep(1000);
    }
    QElapsedTimer asked;
    asked.start();
    ASSERT_EQ(::kill(pid_t(program.pid()), signal), 0);
    EXPECT_EQ(program.finish(30000), 0) << program.err().toStdString();
    if (lock) {
      EXPECT_LT(asked.elapsed(), 2000) << "the wait for the locked orders was not given up";
      lock->waitForFinished(30000);
    }

    const QStringList lines = program.out().split(u'\n', Qt::SkipEmptyParts);
    ASSERT_GE(lines.size(), 2) << program.out().toStdString();
    EXPECT_TRUE(lines.first().endsWith("Serviço iniciado")) << lines.first().toStdString();
    EXPECT_TRUE(lines.last().endsWith("Serviço Parado")) << lines.last().toStdString();
    for (const QString& line : lines) EXPECT_TRUE(kStamped.match(line).hasMatch()) << line.toStdString();
    EXPECT_EQ(program.err(), "");
  }
  // The stopped cycle left the third order as it was: the next run prints it, once.
  const int third = db.scalar(QStringLiteral("select id from orders where code='7003'")).toInt();
  EXPECT_FALSE(isPrinted(third));
  {
    HeadlessRun program(work.path(), runtime.path());
    EXPECT_TRUE(e2e::waitFor([&] { return isPrinted(third); }, 60000)) << program.out().toStdString();
  }
  // Each order once on paper.
  EXPECT_EQ(printtest::waitForPdfs(queue, 3).size(), 3);
  QThread::msleep(2000);  // time for a duplicate to show up, had there been one
  EXPECT_EQ(printtest::waitForPdfs(queue, 3).size(), 3);
}

// systemd's stop against a database that takes the connection and never answers: off and gone
// within two seconds, however long the connect would have waited.
TEST_F(HeadlessTest, SigtermWhileTheDatabaseNeverAnswersEndsWithinTwoSeconds) {
  storeSettings(true);
  testsupport::SilentServer silent;
  ConnectionSettings connection = db.connectionSettings();
  connection.server = QStringLiteral("127.0.0.1");
  connection.port = QString::number(silent.port());
  testsupport::storeConnection(connection);
  HeadlessRun program(work.path(), runtime.path());
  ASSERT_TRUE(e2e::waitFor([&] { return program.out().contains("Serviço iniciado"); }, 30000))
      << program.err().toStdString();
  QThread::msleep(1000);  // inside the connect
  ASSERT_TRUE(program.running());
  QElapsedTimer asked;
  asked.start();
  ASSERT_EQ(::kill(pid_t(program.pid()), SIGTERM), 0);
  EXPECT_EQ(program.finish(30000), 0) << program.err().toStdString();
  EXPECT_LT(asked.elapsed(), 2000);
  EXPECT_TRUE(program.out().trimmed().endsWith("Serviço Parado")) << program.out().toStdString();
  EXPECT_FALSE(program.out().contains("Sem conexão")) << "a stop is no failure";
}

// With WatchdogSec set, systemd restarts a service that stops saying it is alive. Against a CUPS
// that takes connections and never answers, the service still says so well within a short limit:
// at every tick, at every answer of the database, and the silent CUPS ends each cycle at its first
// unanswered call rather than costing every waiting order its own wait.
TEST_F(HeadlessTest, WatchdogHearsTheServiceWhileCupsIsSilent) {
  constexpr qint64 kWatchdogMs = 15000;  // a short WatchdogSec
  storeSettings(true);
  storeConnection();
  const QList<int> waiting{order(QStringLiteral("7301")), order(QStringLiteral("7302")),
                           order(QStringLiteral("7303")), order(QStringLiteral("7304"))};
  testsupport::SilentServer cups;

  // systemd's end of NOTIFY_SOCKET: a datagram socket the program writes its states to.
  const QString socketPath = runtime.filePath(QStringLiteral("notify"));
  const int notify = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  ASSERT_GE(notify, 0);
  const auto closeNotify = qScopeGuard([&] { ::close(notify); });
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, QFile::encodeName(socketPath).constData(), sizeof address.sun_path - 1);
  ASSERT_EQ(::bind(notify, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);

  QProcessEnvironment env;
  env.insert(QStringLiteral("NOTIFY_SOCKET"), socketPath);
  env.insert(QStringLiteral("CUPS_SERVER"), QStringLiteral("127.0.0.1:%1").arg(cups.port()));
  HeadlessRun program(work.path(), runtime.path(), {"--headless"}, env);

  QElapsedTimer clock;
  clock.start();
  QList<qint64> pings;
  while (clock.elapsed() < 40000 && program.running()) {
    char message[512];
    const ssize_t n = ::recv(notify, message, sizeof message, 0);
    if (n > 0 && QByteArray(message, int(n)).contains("WATCHDOG=1"))
      pings << clock.elapsed();
    else if (n <= 0)
      QThread::msleep(20);
  }
  ASSERT_TRUE(program.running()) << program.err().toStdString();
  ASSERT_FALSE(pings.isEmpty());
  qint64 longestSilence = pings.first();
  for (int i = 1; i < pings.size(); ++i) longestSilence = std::max(longestSilence, pings[i] - pings[i - 1]);
  longestSilence = std::max(longestSilence, clock.elapsed() - pings.last());
  EXPECT_LT(longestSilence, kWatchdogMs) << program.out().toStdString();
  EXPECT_TRUE(program.out().contains("Os pedidos não estão sendo impressos: ")) << program.out().toStdString();
  for (int id : waiting) EXPECT_FALSE(isPrinted(id));
}

TEST_F(HeadlessTest, RefusesToStartWhereItCannotWork) {
  const auto refusal = [&](const QString& expected) {
    HeadlessRun program(work.path(), runtime.path());
    EXPECT_EQ(program.finish(60000), 1);
    EXPECT_TRUE(program.err().contains(expected)) << program.err().toStdString();
    EXPECT_EQ(program.out(), "");
  };
  storeSettings(true);
  {
    SCOPED_TRACE("no connection stored");
    refusal("Nenhuma conexão com o banco de dados configurada nesta pasta");
  }
  storeConnection();
  storeSettings(false);
  const int waiting = order(QStringLiteral("7101"));
  {
    SCOPED_TRACE("receipts would be previewed");
    refusal("\"Imprimir diretamente na impressora\" está desligado");
  }
  storeSettings(true);
  {
    SCOPED_TRACE("another instance serves");
    HeadlessRun serving(work.path(), runtime.path());
    ASSERT_TRUE(e2e::waitFor([&] { return isPrinted(waiting); }, 60000)) << serving.err().toStdString();
    refusal("O sistema de impressão já está aberto.");
  }
  EXPECT_EQ(printtest::waitForPdfs(queue, 1).size(), 1);
}

TEST_F(HeadlessTest, StoreFolderIsCreatedPrivateAndUsed) {
  QTemporaryDir dataHome;
  ASSERT_TRUE(dataHome.isValid());
  QProcessEnvironment env;
  env.insert(QStringLiteral("XDG_DATA_HOME"), dataHome.path());
  const QString folder = dataHome.filePath(QStringLiteral("impresso"));
  HeadlessRun program(work.path(), runtime.path(), {"--headless", "--store-folder"}, env);
  EXPECT_EQ(program.finish(60000), 1);
  if (QFileInfo::exists(QString::fromUtf8(build::kInstallDataDir) + "/templates/comprovante.fr3")) {
    EXPECT_TRUE(QFileInfo::exists(folder + "/comprovante.fr3"));
    EXPECT_TRUE(program.err().contains("Nenhuma conexão")) << program.err().toStdString();
  } else {
    // Not installed: the folder has no template to start with, and says so.
    EXPECT_TRUE(program.err().contains("comprovante.fr3")) << program.err().toStdString();
  }
  ASSERT_TRUE(QFileInfo(folder).isDir());
  EXPECT_EQ(QFileInfo(folder).permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther |
                                               QFileDevice::ExeGroup | QFileDevice::ExeOther),
            QFileDevice::Permissions());

  // With a template there, it works in that folder, not in the one it was started from.
  QFile::remove(folder + "/comprovante.fr3");
  ASSERT_TRUE(QFile::copy(work.filePath(QStringLiteral("comprovante.fr3")), folder + "/comprovante.fr3"));
  HeadlessRun again(work.path(), runtime.path(), {"--store-folder", "--headless"}, env);
  EXPECT_EQ(again.finish(60000), 1);
  EXPECT_TRUE(again.err().contains("Nenhuma conexão")) << again.err().toStdString();
  EXPECT_TRUE(QFileInfo::exists(folder + "/settings.sdb"));
  EXPECT_FALSE(QFileInfo::exists(work.filePath(QStringLiteral("settings.sdb"))));

  // A folder that cannot be made is said, not worked around in the starting folder.
  QFile notAFolder(dataHome.filePath(QStringLiteral("file")));
  ASSERT_TRUE(notAFolder.open(QIODevice::WriteOnly));
  notAFolder.close();
  env.insert(QStringLiteral("XDG_DATA_HOME"), notAFolder.fileName());
  HeadlessRun blocked(work.path(), runtime.path(), {"--headless", "--store-folder"}, env);
  EXPECT_EQ(blocked.finish(60000), 1);
  EXPECT_TRUE(blocked.err().contains("Não foi possível criar a pasta da loja"))
      << blocked.err().toStdString();
  EXPECT_FALSE(QFileInfo::exists(work.filePath(QStringLiteral("settings.sdb"))));
}

TEST_F(HeadlessTest, ASecondProgramOnTheSameStoreFolderIsRefusedWhateverItsRuntimeDirectory) {
  storeSettings(1);
  storeConnection();
  const int first = order(QStringLiteral("7101"));
  HeadlessRun program(work.path(), runtime.path());
  ASSERT_TRUE(e2e::waitFor([&] { return program.out().contains("Serviço iniciado"); }, 30000))
      << program.err().toStdString();

  // Another user's environment (su, sudo -u, cron): its own runtime directory, or none at all.
  QTemporaryDir otherRuntime;
  for (const QString& runtimeDir : {otherRuntime.path(), QString()}) {
    HeadlessRun second(work.path(), runtimeDir);
    EXPECT_EQ(second.finish(60000), 1);
    EXPECT_TRUE(second.err().contains(QStringLiteral("Outro Impresso já atende esta pasta: ") +
                                      QDir(work.path()).absolutePath()))
        << second.err().toStdString();
    EXPECT_EQ(second.out(), "");
  }
  const int later = order(QStringLiteral("7102"));
  ASSERT_TRUE(e2e::waitFor([&] { return isPrinted(first) && isPrinted(later); }, 60000))
      << program.out().toStdString();
  QThread::msleep(3000);  // time for a duplicate to show up, had there been one
  EXPECT_EQ(printtest::waitForPdfs(queue, 2).size(), 2);
  EXPECT_TRUE(program.running());
}

}  // namespace
