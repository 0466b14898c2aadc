// The running service seen from outside, as the people and the tools around a store see it: the
// headless service tells systemd it is ready, alive after each cycle and stopping (the test plays
// the notify socket), `impresso status` reads what it wrote, and node_exporter's textfile
// collector serves its metrics on a loopback port. Against the private MariaDB and CUPS; without
// them, or without node_exporter, the tests fail.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <csignal>

#include "printing/cups_jobs.h"
#include "settings/print_settings.h"
#include "support/cups_queues.h"
#include "support/headless_run.h"
#include "support/program_e2e.h"
#include "support/store_setup.h"
#include "support/temp_env.h"
#include "support/test_mariadb.h"

using namespace impresso;

namespace {

constexpr int kStoreId = 42;

// The service manager's end of NOTIFY_SOCKET: a datagram socket bound in a folder of its own.
class NotifySocket {
 public:
  // Binds a datagram socket at a path inside a temporary folder of its own. The address is
  // zero-initialised, so the copied path stays null-terminated. SOCK_CLOEXEC keeps the descriptor
  // out of the programs the test starts; the service reaches the socket only through its path.
  NotifySocket() {
    m_path = m_dir.filePath(QStringLiteral("notify"));
    m_fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray path = QFile::encodeName(m_path);
    std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
    // A failed socket() or bind() throws, so a test never runs with a dead notify end.
    if (m_fd < 0 || ::bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
      throw std::runtime_error("cannot bind the notify socket");
  }
  ~NotifySocket() { ::close(m_fd); }
  const QString& path() const { return m_path; }

  // Every message received so far, in order.
  const QStringList& messages() {
    // Drains the datagrams queued so far without blocking, one message per recv. The loop ends
    // when the queue is empty, because recv then returns -1. Messages accumulate across calls, so
    // later checks see the whole history, not just the newest.
    char buffer[4096];
    for (ssize_t n; (n = ::recv(m_fd, buffer, sizeof buffer, MSG_DONTWAIT)) > 0;)
      m_messages << QString::fromUtf8(buffer, n);
    return m_messages;
  }
  // Counts exact matches only: a datagram of "STOPPING=1" followed by more lines would not be
  // counted.
  int count(const QString& message) { return int(messages().count(message)); }
  // Matches a prefix because a watchdog datagram may carry further lines after its "WATCHDOG=1\n",
  // such as a STATUS line.
  bool anyStartsWith(const QString& prefix) {
    for (const QString& m : messages())
      if (m.startsWith(prefix)) return true;
    return false;
  }

 private:
  QTemporaryDir m_dir;
  QString m_path;
  int m_fd = -1;
  QStringList m_messages;
};

// Listening on port 0 lets the system pick a free port. The server closes when the function
// returns, so the port is free again for node_exporter to bind.
int freeLoopbackPort() {
  QTcpServer server;
  if (!server.listen(QHostAddress::LocalHost, 0)) throw std::runtime_error("no free loopback port");
  return server.serverPort();
}

// What node_exporter serves at /metrics; empty while it does not answer.
QString scrape(int port) {
  // Returns an empty string when nothing accepts within 2 s; callers use that to poll for
  // readiness.
  QTcpSocket socket;
  socket.connectToHost(QHostAddress::LocalHost, quint16(port));
  if (!socket.waitForConnected(2000)) return {};
  // HTTP/1.0 makes the server close the connection after its answer, which ends the read loop
  // below. The returned text still includes the response headers.
  socket.write("GET /metrics HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n");
  QByteArray reply;
  while (socket.waitForReadyRead(5000) || socket.bytesAvailable()) reply += socket.readAll();
  return QString::fromUtf8(reply);
}

// Debian's node_exporter with only its textfile collector, reading the folder, on a loopback port.
class NodeExporter {
 public:
  explicit NodeExporter(const QString& textfileDir) : m_port(freeLoopbackPort()) {
    m_process.setProcessChannelMode(QProcess::MergedChannels);
    m_process.start(QStringLiteral("/usr/bin/prometheus-node-exporter"),
                    {QStringLiteral("--web.listen-address=127.0.0.1:%1").arg(m_port),
                     QStringLiteral("--collector.disable-defaults"), QStringLiteral("--collector.textfile"),
                     QStringLiteral("--collector.textfile.directory=%1").arg(textfileDir)});
    // Waits for the process to start, then polls for up to 30 s until /metrics answers. Its merged
    // output goes into the exception so the cause shows in the failure.
    if (!m_process.waitForStarted(10000))
      throw std::runtime_error("prometheus-node-exporter did not start (scripts/install-deps installs it)");
    if (!e2e::waitFor([&] { return !scrape(m_port).isEmpty(); }, 30000))
      throw std::runtime_error("prometheus-node-exporter does not answer: " +
                               m_process.readAll().toStdString());
  }
  ~NodeExporter() {
    // Asks the exporter to stop, and kills it if it has not finished within 10 s.
    m_process.terminate();
    if (!m_process.waitForFinished(10000)) m_process.kill();
    m_process.waitForFinished(10000);
  }
  QString metrics() const { return scrape(m_port); }

 private:
  int m_port;
  QProcess m_process;
};

struct StatusRun {
  // -1 stays when the run timed out or crashed, so no real exit code can be mistaken for it.
  int exitCode = -1;
  QString out;
};

// Runs the built program's "status" command from the store folder, with the test's runtime folder
// as XDG_RUNTIME_DIR. A run that does not finish within 30 s returns a default StatusRun. Stdout
// and stderr are joined so that either one can be searched.
StatusRun impressoStatus(const QString& workDir, const QString& runtimeDir, const QStringList& args = {}) {
  QProcess process;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtimeDir);
  process.setProcessEnvironment(env);
  process.setWorkingDirectory(workDir);
  process.start(e2e::kProgram, QStringList{QStringLiteral("status")} + args);
  if (!process.waitForFinished(30000)) return {};
  return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
          QString::fromUtf8(process.readAllStandardOutput() + process.readAllStandardError())};
}

class ServiceStatusTest : public ::testing::Test {
 protected:
  // Prepares one store for the service: the template, an empty queue of its own, the store's
  // company rows, print settings that print directly on the queue, and the stored database
  // connection.
  void SetUp() override {
    ASSERT_TRUE(runtime.isValid());
    ASSERT_TRUE(metrics.isValid());
    work.installTemplate();
    printtest::addQueue(queue);
    printtest::clearQueue(queue);
    db.exec(QStringLiteral("INSERT INTO company (id, name) VALUES (%1, 'Pizzaria Bella'); "
                           "INSERT INTO users_company (id, name) VALUES (3, 'Caixa')")
                .arg(kStoreId));
    PrintSettings settings;
    settings.storeId = kStoreId;
    settings.printer(PrinterSlot::First).printer = queue;
    settings.printer(PrinterSlot::First).copies = 1;
    settings.printDirectly = true;
    settings.paperWidth = 80;
    ASSERT_TRUE(settings.save());
    testsupport::storeConnection(db.connectionSettings());
  }
  void TearDown() override { printtest::deleteQueue(queue); }
  bool isPrinted(int id) {
    // The scalar comes back as text, so the printed flag is compared with "1".
    return db.scalar(QStringLiteral("select printed from orders where id=%1").arg(id)) == u"1";
  }

  testsupport::ScopedWorkDir work;
  QTemporaryDir runtime;
  QTemporaryDir metrics;
  testsupport::TestDatabase db;
  const QString queue = QStringLiteral("StatusQueue");
};

TEST_F(ServiceStatusTest, SystemdStatusCommandAndNodeExporterFollowTheService) {
  // Exit code 3 is what this test expects while no service has run in the folder.
  EXPECT_EQ(impressoStatus(work.path(), runtime.path()).exitCode, 3) << "nothing ran here yet";

  // The order exists before the service starts, so its first cycle has something to print. The
  // notify socket and exporter also come first, so NOTIFY_SOCKET names a bound socket and the
  // metrics folder is already watched.
  const int order = testsupport::insertWaitingOrder(db, kStoreId, QStringLiteral("8101"));
  NotifySocket notify;
  NodeExporter exporter(metrics.path());
  QProcessEnvironment env;
  env.insert(QStringLiteral("NOTIFY_SOCKET"), notify.path());
  e2e::HeadlessRun service(work.path(), runtime.path(), {"--headless", "--metrics-dir", metrics.path()}, env);

  ASSERT_TRUE(e2e::waitFor([&] { return isPrinted(order); }, 60000))
      << service.out().toStdString() << service.err().toStdString();
  // Ready once started, alive after each cycle.
  ASSERT_TRUE(e2e::waitFor([&] { return notify.anyStartsWith("WATCHDOG=1\n"); }, 30000))
      << notify.messages().join(" | ").toStdString();
  // value(0) gives an empty string when no message arrived, so the check fails instead of indexing
  // out of range.
  EXPECT_EQ(notify.messages().value(0), "READY=1");
  EXPECT_TRUE(notify.messages().contains("WATCHDOG=1\nSTATUS=online"))
      << notify.messages().join(" | ").toStdString();

  // The cycle after the one that printed has written the count.
  StatusRun status;
  // The daily count is written by the cycle after the one that printed, so the command is polled
  // until it shows 1.
  ASSERT_TRUE(e2e::waitFor(
      [&] {
        status = impressoStatus(work.path(), runtime.path());
        return status.out.contains("Impressos hoje: 1");
      },
      30000))
      << status.out.toStdString();
  EXPECT_EQ(status.exitCode, 0) << status.out.toStdString();
  // The reported process must be this service's own pid, not just any instance.
  EXPECT_TRUE(status.out.contains(QStringLiteral("em execução (processo %1)").arg(service.pid())))
      << status.out.toStdString();
  EXPECT_TRUE(status.out.contains("Estado: ONLINE")) << status.out.toStdString();
  EXPECT_TRUE(status.out.contains(QStringLiteral("Impressora 1: %1 — ").arg(queue)))
      << status.out.toStdString();

  const StatusRun json = impressoStatus(work.path(), runtime.path(), {"--json"});
  EXPECT_EQ(json.exitCode, 0);
  const QJsonObject o = QJsonDocument::fromJson(json.out.toUtf8()).object();
  EXPECT_TRUE(o.value("running").toBool()) << json.out.toStdString();
  EXPECT_EQ(o.value("status").toObject().value("state").toString(), "online");

  // The collector reads the file as the operations team's Prometheus would get it.
  QString scraped;
  ASSERT_TRUE(e2e::waitFor(
      [&] {
        scraped = exporter.metrics();
        // The newlines on both sides pin the whole line, so a value such as 10 or a longer metric
        // name does not match.
        return scraped.contains("\nimpresso_printed_today 1\n");
      },
      30000))
      << scraped.toStdString();
  // 0 here means the collector parsed the service's file without error.
  EXPECT_TRUE(scraped.contains("node_textfile_scrape_error 0")) << scraped.toStdString();
  EXPECT_TRUE(
      scraped.contains(QStringLiteral("impresso_printer_ready{printer=\"%1\",slot=\"1\"} 1").arg(queue)))
      << scraped.toStdString();
  EXPECT_TRUE(scraped.contains("impresso_service_state{state=\"online\"} 1")) << scraped.toStdString();
  EXPECT_TRUE(scraped.contains("impresso_database_connected 1")) << scraped.toStdString();

  // A paused printer shows in the next cycle's status and metrics, with CUPS's reason.
  printtest::cupsAdmin(QStringLiteral("cupsdisable"), {queue});
  ASSERT_TRUE(e2e::waitFor(
      [&] {
        scraped = exporter.metrics();
        return scraped.contains(
            QStringLiteral("impresso_printer_ready{printer=\"%1\",slot=\"1\"} 0").arg(queue));
      },
      30000))
      << scraped.toStdString();
  EXPECT_TRUE(scraped.contains(
      QStringLiteral("impresso_printer_reason{printer=\"%1\",reason=\"paused\",slot=\"1\"} 1").arg(queue)))
      << scraped.toStdString();

  // An order that waits on the paused printer, then for a person once its job is cancelled by
  // hand: the counts follow, the day's count stays.
  const int waiting = testsupport::insertWaitingOrder(db, kStoreId, QStringLiteral("8102"));
  // The new order cannot print on the paused queue, so it counts as waiting while no failure
  // exists yet.
  ASSERT_TRUE(e2e::waitFor(
      [&] {
        scraped = exporter.metrics();
        return scraped.contains("\nimpresso_orders_waiting 1\n") &&
               scraped.contains("\nimpresso_failures_waiting 0\n");
      },
      30000))
      << scraped.toStdString();
  const QString title = QStringLiteral("Impresso pedido %1 impressora 1 via 1").arg(waiting);
  int job = 0;
  // The job is found by the title the service gives it, here for printer 1, copy 1. The lambda
  // keeps the last id it looked up, and only a positive id ends the wait.
  ASSERT_TRUE(e2e::waitFor([&] { return (job = CupsJobs().findJob(queue, title)) > 0; }, 30000));
  // Cancelling the job by hand is what turns the waiting order into a failure that waits for a
  // person.
  printtest::runOk(QStringLiteral("cancel"), {QString::number(job)});
  ASSERT_TRUE(e2e::waitFor(
      [&] {
        scraped = exporter.metrics();
        return scraped.contains("\nimpresso_failures_waiting 1\n");
      },
      30000))
      << scraped.toStdString();
  EXPECT_TRUE(scraped.contains("\nimpresso_orders_waiting 1\n")) << scraped.toStdString();
  EXPECT_TRUE(scraped.contains("\nimpresso_printed_today 1\n")) << scraped.toStdString();
  const QJsonObject counts =
      QJsonDocument::fromJson(impressoStatus(work.path(), runtime.path(), {"--json"}).out.toUtf8())
          .object()
          .value("status")
          .toObject();
  // toInt(-1) makes a missing key read as -1, so it cannot pass for a real count of 0.
  EXPECT_EQ(counts.value("orders_waiting").toInt(-1), 1);
  EXPECT_EQ(counts.value("failures_waiting").toInt(-1), 1);
  EXPECT_EQ(counts.value("printed_today").toInt(-1), 1);
  EXPECT_FALSE(isPrinted(waiting));
  // Re-enables the queue so it leaves the drill in its usual state.
  printtest::cupsAdmin(QStringLiteral("cupsenable"), {queue});

  // Stopping is said to systemd; afterwards the folder's service is not running, and the metrics
  // say off.
  ASSERT_EQ(::kill(pid_t(service.pid()), SIGTERM), 0);
  // After SIGTERM the service must exit with 0 within 30 s.
  EXPECT_EQ(service.finish(30000), 0) << service.err().toStdString();
  // Exactly one STOPPING message: none, or a repeated one, fails.
  EXPECT_EQ(notify.count("STOPPING=1"), 1) << notify.messages().join(" | ").toStdString();
  status = impressoStatus(work.path(), runtime.path());
  EXPECT_EQ(status.exitCode, 3);
  EXPECT_TRUE(status.out.contains("não está em execução")) << status.out.toStdString();
  // After the stop the file still holds metrics and says the state is off; the build info line
  // stays.
  EXPECT_TRUE(exporter.metrics().contains("impresso_service_state{state=\"off\"} 1"));
  EXPECT_TRUE(exporter.metrics().contains("impresso_build_info{version=")) << exporter.metrics().toStdString();

  // A status file damaged since: nothing sure can be said.
  QFile file(QDir(work.path()).filePath("impresso-status.json"));
  // A truncated JSON object stands for a damaged status file, and the command must answer 4 for
  // it.
  ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
  file.write("{\"pid\":");
  file.close();
  status = impressoStatus(work.path(), runtime.path());
  EXPECT_EQ(status.exitCode, 4) << status.out.toStdString();
}

TEST_F(ServiceStatusTest, StoreFolderStatusIsReadWithoutCreatingTheFolder) {
  // XDG_DATA_HOME points at an empty temporary folder. The command must name the status file
  // beneath it, answer 3 for "not running", and create no "impresso" folder there.
  QTemporaryDir dataHome;
  ASSERT_TRUE(dataHome.isValid());
  QProcess process;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("XDG_DATA_HOME"), dataHome.path());
  env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
  process.setProcessEnvironment(env);
  process.start(e2e::kProgram, {QStringLiteral("status"), QStringLiteral("--store-folder")});
  ASSERT_TRUE(process.waitForFinished(30000));
  EXPECT_EQ(process.exitCode(), 3) << "not running";
  EXPECT_TRUE(QString::fromUtf8(process.readAllStandardOutput())
                  .contains(dataHome.path() + "/impresso/impresso-status.json"));
  EXPECT_FALSE(QDir(dataHome.path() + "/impresso").exists());
}

}  // namespace
