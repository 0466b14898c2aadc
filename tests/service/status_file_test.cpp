// The running service's status as the status file and the metrics file hold it: what the ticks
// make of it, that it reads back, that a damaged file is refused, and that it is written whole
// and private.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include "build_config.h"
#include "common/error.h"
#include "service/service_status.h"
#include "service/status_metrics.h"
#include "service/status_recorder.h"

using namespace impresso;

namespace {

PrintService::PrinterReport printer(PrinterSlot slot, const QString& queue, PrinterState state,
                                    QStringList reasons = {}) {
  PrinterStatus cups;
  cups.state = state;
  cups.reasons = std::move(reasons);
  return {slot, queue, QStringLiteral("texto"), cups};
}

PrintService::TickReport connectedTick(std::vector<PrintService::PrinterReport> printers = {}) {
  PrintService::TickReport report;
  report.connected = true;
  report.printersRead = true;
  report.printers = std::move(printers);
  return report;
}

ServiceStatus readStatus(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) throw std::runtime_error("status file missing");
  return statusFromJson(file.readAll());
}

class StatusRecorderTest : public ::testing::Test {
 protected:
  QString statusPath() const { return dir.filePath(QString::fromLatin1(kStatusFileName)); }

  QTemporaryDir dir;
  QDateTime now{QDate(2026, 3, 9), QTime(23, 50)};
  QStringList log;
  StatusRecorder recorder{statusPath(), dir.path(), [this](const QString& line) { log << line; },
                          [this] { return now; }};
};

TEST_F(StatusRecorderTest, FollowsTheTicksAndWritesAfterEachCycle) {
  recorder.serviceStarted();
  EXPECT_EQ(readStatus(statusPath()).state, ServiceState::Connecting);

  PrintService::TickReport refused;
  refused.connectError = QStringLiteral("Access denied");
  refused.printersRead = true;
  refused.printers = {printer(PrinterSlot::First, "Cozinha", PrinterState::Stopped, {"paused"})};
  recorder.tickReported(refused);
  recorder.cycleEnded();
  ServiceStatus written = readStatus(statusPath());
  EXPECT_EQ(written.state, ServiceState::NoConnection);
  EXPECT_EQ(written.lastErrorText, "Access denied");
  EXPECT_EQ(written.lastError, now);
  ASSERT_EQ(written.printers.size(), 1u);
  EXPECT_EQ(written.printers[0].state, "stopped");
  EXPECT_EQ(written.printers[0].reasons, QStringList{"paused"});

  // Connected: the connection tick reports no printers, the cycle's report does.
  now = now.addSecs(10);
  PrintService::TickReport connection;
  connection.connected = true;
  recorder.tickReported(connection);
  recorder.orderPrinted();
  recorder.orderPrinted();
  PrintService::PrinterReport silent{
      PrinterSlot::Totem, "Totem", "com erro (sem resposta do servidor de impressão)", {}};
  recorder.tickReported(connectedTick({printer(PrinterSlot::First, "Cozinha", PrinterState::Idle), silent}));
  recorder.cycleEnded();
  written = readStatus(statusPath());
  EXPECT_EQ(written.state, ServiceState::Online);
  EXPECT_TRUE(written.connected);
  EXPECT_EQ(written.printedToday, 2);
  EXPECT_EQ(written.cycles, 2);
  EXPECT_EQ(written.lastCycle, now);
  ASSERT_EQ(written.printers.size(), 2u);
  EXPECT_EQ(written.printers[1].slot, 3);
  EXPECT_EQ(written.printers[1].state, "unknown");
  EXPECT_EQ(written.lastErrorText, "Access denied") << "the last error stays until the next one";

  // Past midnight the day's count starts over; the total does not.
  now = now.addSecs(15 * 60);
  recorder.orderPrinted();
  PrintService::TickReport lost;  // the cycle lost the connection
  recorder.tickReported(lost);
  recorder.cycleEnded();
  written = readStatus(statusPath());
  EXPECT_EQ(written.printedToday, 1);
  EXPECT_EQ(written.printedTotal, 3);
  EXPECT_EQ(written.state, ServiceState::NoConnection);
  EXPECT_EQ(written.lastError, now);

  recorder.serviceStopped();
  written = readStatus(statusPath());
  EXPECT_EQ(written.state, ServiceState::Off);
  EXPECT_EQ(written.pid, QCoreApplication::applicationPid());
  EXPECT_TRUE(log.isEmpty()) << log.join('\n').toStdString();

  // Written whole and private: no temporary file left, the owner alone reads the status, the
  // collector (another user) reads the metrics.
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), (QStringList{"impresso-status.json", "impresso.prom"}));
  EXPECT_EQ(QFile::permissions(statusPath()) & 0x0077, 0) << "group and others";
  EXPECT_TRUE(QFile::permissions(dir.filePath("impresso.prom")) & QFile::ReadOther);
}

TEST_F(StatusRecorderTest, AFolderThatCannotBeWrittenIsLoggedOnceAndStopsNothing) {
  StatusRecorder nowhere(
      dir.filePath("missing/impresso-status.json"), {}, [this](const QString& line) { log << line; },
      [this] { return now; });
  nowhere.serviceStarted();
  nowhere.tickReported(connectedTick());
  nowhere.cycleEnded();
  nowhere.cycleEnded();
  ASSERT_EQ(log.size(), 1) << log.join('\n').toStdString();
  EXPECT_TRUE(log[0].startsWith("Estado do serviço não gravado: ")) << log[0].toStdString();
  EXPECT_EQ(nowhere.status().state, ServiceState::Online);
}

TEST(StatusFileTest, RefusesWhatIsNotAStatusFile) {
  ServiceStatus status;
  status.pid = 42;
  status.updated = QDateTime::currentDateTime();
  const QByteArray good = statusToJson(status);
  ASSERT_NO_THROW(statusFromJson(good));
  for (const QByteArray& bad :
       {QByteArray(), good.left(good.size() / 2), QByteArray("[1, 2]"),
        QByteArray(good).replace("\"off\"", "\"dancing\""), QByteArray(good).replace("\"pid\"", "\"xpid\""),
        QByteArray(good).replace("\"updated\": \"", "\"updated\": \"yesterday")}) {
    SCOPED_TRACE(bad.toStdString());
    EXPECT_THROW(statusFromJson(bad), Error);
  }
}

// The file names its schema; one without (an older service's) is read in the first layout, one of
// a newer schema is refused by name rather than read as something it is not.
TEST(StatusFileTest, ReadsOlderFilesAndRefusesNewerSchemas) {
  ServiceStatus status;
  status.pid = 42;
  status.updated = QDateTime::currentDateTime();
  status.printedToday = 5;
  const QByteArray good = statusToJson(status);
  ASSERT_TRUE(good.contains("\"schema\": 1,")) << good.toStdString();

  QByteArray older = good;
  older.replace("\"schema\": 1,", "");
  EXPECT_EQ(statusFromJson(older).printedToday, 5);

  try {
    statusFromJson(QByteArray(good).replace("\"schema\": 1,", "\"schema\": 2,"));
    ADD_FAILURE() << "a newer schema was read";
  } catch (const Error& e) {
    EXPECT_TRUE(e.message().contains("versão mais nova do serviço (esquema 2;")) << e.message().toStdString();
  }
  for (const char* schema : {"0", "1.5", "\"1\"", "null", "1e300"})
    EXPECT_THROW(statusFromJson(QByteArray(good).replace("\"schema\": 1,", QByteArray("\"schema\": ") + schema + ",")),
                 Error)
        << schema;
}

// The counts come with the reports of ticks that ran their cycle: orders waiting as the last cycle
// that read them saw them, the day's count and the orders waiting for a person as the journal
// knows them. A connect's report leaves them alone.
TEST_F(StatusRecorderTest, CountsFollowTheCyclesThatReadThem) {
  recorder.serviceStarted();
  EXPECT_FALSE(readStatus(statusPath()).ordersWaiting);
  struct Tick {
    const char* name;
    bool countsRead;
    std::optional<int> ordersWaiting, printedToday, failuresWaiting;
    std::optional<int> writtenWaiting;
    int writtenToday;
    std::optional<int> writtenFailures;
  };
  const Tick ticks[] = {
      {"a cycle", true, 3, 12, 1, 3, 12, 1},
      {"a cycle that could not read the orders", true, {}, 13, 0, 3, 13, 0},
      {"a connect", false, {}, {}, {}, 3, 13, 0},
      {"the journal unreadable", true, 2, {}, {}, 2, 13, {}},
  };
  for (const Tick& t : ticks) {
    SCOPED_TRACE(t.name);
    PrintService::TickReport report = connectedTick();
    report.countsRead = t.countsRead;
    report.ordersWaiting = t.ordersWaiting;
    report.printedToday = t.printedToday;
    report.failuresWaiting = t.failuresWaiting;
    recorder.tickReported(report);
    recorder.cycleEnded();
    const ServiceStatus written = readStatus(statusPath());
    EXPECT_EQ(written.ordersWaiting, t.writtenWaiting);
    EXPECT_EQ(written.printedToday, t.writtenToday);
    EXPECT_EQ(written.failuresWaiting, t.writtenFailures);
  }
}

TEST(StatusMetricsTest, ExposesEveryPrinterWithItsLabelsInTheTextFormat) {
  ServiceStatus status;
  status.updated = QDateTime::fromSecsSinceEpoch(1700000000);
  status.state = ServiceState::Online;
  status.connected = true;
  status.printedToday = 7;
  status.printedTotal = 9;
  status.cycles = 12;
  status.printers = {{1, "Cozinha", "idle", "pronta", {}},
                     {2, "Bar \"2\"\\x", "stopped", "sem papel", {"media-empty-error", "paused"}}};
  const QString text = QString::fromUtf8(prometheusText(status));

  for (const char* line :
       {"impresso_service_state{state=\"online\"} 1\n", "impresso_service_state{state=\"off\"} 0\n",
        "impresso_status_updated_timestamp_seconds 1700000000\n", "impresso_database_connected 1\n",
        "impresso_printer_ready{slot=\"1\",printer=\"Cozinha\"} 1\n",
        "impresso_printer_ready{slot=\"2\",printer=\"Bar \\\"2\\\"\\\\x\"} 0\n",
        "impresso_printer_state{slot=\"1\",printer=\"Cozinha\",state=\"idle\"} 1\n",
        "impresso_printer_reason{slot=\"2\",printer=\"Bar \\\"2\\\"\\\\x\",reason=\"media-empty-error\"} 1\n",
        "impresso_printed_today 7\n", "# TYPE impresso_orders_printed_total counter\n",
        "impresso_orders_printed_total 9\n", "impresso_cycles_total 12\n"})
    EXPECT_TRUE(text.contains(QString::fromUtf8(line))) << line << "\n" << text.toStdString();
  // Every gauge is there: what the writer does not know is NaN rather than 0, a moment not yet
  // reached 0; the version is a label of the build's info.
  for (const char* line :
       {"impresso_orders_waiting NaN\n", "impresso_failures_waiting NaN\n",
        "impresso_last_cycle_timestamp_seconds 0\n", "impresso_last_error_timestamp_seconds 0\n",
        })
    EXPECT_TRUE(text.contains(QString::fromUtf8(line))) << line << "\n" << text.toStdString();
  EXPECT_TRUE(text.contains(QStringLiteral("impresso_build_info{version=\"%1\"} 1\n").arg(build::kVersion)))
      << text.toStdString();
  status.ordersWaiting = 3;
  status.failuresWaiting = 0;
  const QString known = QString::fromUtf8(prometheusText(status));
  EXPECT_TRUE(known.contains("impresso_orders_waiting 3\n")) << known.toStdString();
  EXPECT_TRUE(known.contains("impresso_failures_waiting 0\n")) << known.toStdString();

  // Every sample line is a name, optional labels and a number; each family is typed once.
  static const QRegularExpression sample(
      QStringLiteral(R"(^impresso_[a-z_]+(\{([a-z]+="([^"\\]|\\.)*",?)+\})? (-?[0-9.e+]+|NaN)$)"));
  QStringList typed;
  for (const QString& line : text.split(u'\n', Qt::SkipEmptyParts)) {
    if (line.startsWith("# TYPE ")) {
      EXPECT_FALSE(typed.contains(line.section(u' ', 2, 2))) << line.toStdString();
      typed << line.section(u' ', 2, 2);
    } else if (!line.startsWith("# HELP ")) {
      EXPECT_TRUE(sample.match(line).hasMatch()) << line.toStdString();
    }
  }
}

}  // namespace
