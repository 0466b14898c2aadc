// The owner of the running service with a short interval and a real event loop: its states, its
// log lines and its worker, against the private MariaDB (and a silent server where a connect must
// hang). Times are only compared as orderings, never as exact values.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <atomic>
#include <memory>

#include "platform/registry.h"
#include "service/service_runner.h"
#include "settings/print_settings.h"
#include "support/recording_printer.h"
#include "support/silent_server.h"
#include "support/temp_env.h"
#include "support/test_mariadb.h"

using namespace impresso;
using State = ServiceRunner::State;

namespace {

template <class P>
bool eventually(P condition, int timeoutMs = 30000) {
  QElapsedTimer t;
  t.start();
  while (!condition()) {
    if (t.elapsed() > timeoutMs) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    QThread::msleep(5);
  }
  return true;
}

class ServiceRunnerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir.installTemplate();
    db.exec(QStringLiteral(
        "INSERT INTO company VALUES (7,'Pizzaria Boa'); INSERT INTO users_company VALUES (1,'Caixa')"));
    PrintSettings settings;
    settings.storeId = 7;
    settings.printDirectly = true;
    settings.paperWidth = 80;
    settings.printer(PrinterSlot::First).printer = QStringLiteral("Balcao");
    settings.printer(PrinterSlot::First).copies = 1;
    ASSERT_TRUE(settings.save());

    runner = std::make_unique<ServiceRunner>();
    runner->setInterval(50);
    runner->setReceiptPrinter(&printer);
    QObject::connect(runner.get(), &ServiceRunner::stateChanged, [this](State s) { states.push_back(s); });
    QObject::connect(runner.get(), &ServiceRunner::logLine, [this](const QString& line) { log << line; });
    QObject::connect(runner.get(), &ServiceRunner::cycleRunningChanged, [this](bool running) {
      if (running) {
        EXPECT_FALSE(inCycle) << "cycles never overlap";
        inCycle = true;
      } else {
        inCycle = false;
        ++cyclesEnded;
      }
    });
    QObject::connect(runner.get(), &ServiceRunner::startFailed,
                     [this](const QString& e) { startFailures << e; });
  }
  void TearDown() override {
    release = true;
    runner.reset();
  }

  int order(const QString& code) {
    return db.insertOrder({QStringLiteral("code='%1'").arg(code), QStringLiteral("company_id=7"),
                           QStringLiteral("user_company_id=1"), QStringLiteral("status=1"),
                           QStringLiteral("printed=0"), QStringLiteral("delivery_type=1"),
                           QStringLiteral("date_created=NOW()"),
                           QStringLiteral("order_data='{\"customerName\":\"Maria\",\"cart\":[]}'")});
  }
  QStringList linesWith(const QString& part) const { return log.filter(part); }

  testsupport::ScopedWorkDir dir;
  testsupport::TestDatabase db;
  testsupport::RecordingPrinter printer;
  std::unique_ptr<ServiceRunner> runner;
  std::vector<State> states;
  QStringList log;
  QStringList startFailures;
  bool inCycle = false;
  int cyclesEnded = 0;
  std::atomic<bool> release{false};
};

TEST_F(ServiceRunnerTest, AutomaticStartGoesOnlineRunsCyclesAndStops) {
  runner->start(db.connectionSettings(), ServiceRunner::StartKind::Automatic);
  EXPECT_EQ(runner->state(), State::Connecting);
  ASSERT_EQ(log.size(), 1);
  EXPECT_TRUE(log[0].endsWith(QStringLiteral("Serviço iniciado"))) << log[0].toStdString();

  ASSERT_TRUE(eventually([&] { return cyclesEnded >= 4; }));
  EXPECT_EQ(runner->state(), State::Online);
  const int id = order(QStringLiteral("R-1"));
  ASSERT_TRUE(eventually(
      [&] { return db.scalar(QStringLiteral("select printed from orders where id=%1").arg(id)) == "1"; }));
  EXPECT_EQ(printer.jobsNow().size(), 1u);

  ASSERT_TRUE(eventually([&] { return !runner->isCycleRunning(); }));
  runner->stop();
  EXPECT_TRUE(runner->isOff());
  EXPECT_TRUE(log.last().endsWith(QStringLiteral("Serviço Parado"))) << log.last().toStdString();
  EXPECT_EQ(states, (std::vector<State>{State::Connecting, State::Online, State::Off}));

  // Off means off: no tick comes after the stop.
  const int ended = cyclesEnded;
  QThread::msleep(200);
  QCoreApplication::processEvents();
  EXPECT_EQ(cyclesEnded, ended);
}

TEST_F(ServiceRunnerTest, AskedStartThatCannotConnectReportsAndStaysOff) {
  ConnectionSettings wrong = db.connectionSettings();
  wrong.password = QStringLiteral("senha errada");
  runner->start(wrong, ServiceRunner::StartKind::Asked);
  EXPECT_EQ(runner->state(), State::Connecting);
  ASSERT_TRUE(eventually([&] { return runner->isOff(); }));
  ASSERT_EQ(startFailures.size(), 1);
  EXPECT_TRUE(startFailures[0].contains(QStringLiteral("Access denied"))) << startFailures[0].toStdString();
  EXPECT_TRUE(log.isEmpty()) << "an asked start that failed writes no line: "
                             << log.join(u'\n').toStdString();

  // The same start with the right connection is on once connected, with its line then.
  runner->start(db.connectionSettings(), ServiceRunner::StartKind::Asked);
  ASSERT_TRUE(eventually([&] { return runner->state() == State::Online; }));
  ASSERT_FALSE(log.isEmpty());
  EXPECT_TRUE(log[0].endsWith(QStringLiteral("Serviço iniciado")));
}

TEST_F(ServiceRunnerTest, AutomaticStartWithoutADatabaseSaysSoOnceAndKeepsTrying) {
  ConnectionSettings wrong = db.connectionSettings();
  wrong.password = QStringLiteral("senha errada");
  runner->start(wrong, ServiceRunner::StartKind::Automatic);
  ASSERT_TRUE(eventually([&] { return runner->state() == State::NoConnection; }));
  ASSERT_TRUE(eventually([&] { return cyclesEnded >= 3; }));
  EXPECT_EQ(linesWith(QStringLiteral("Sem conexão com o banco de dados: ")).size(), 1)
      << log.join(u'\n').toStdString();
  EXPECT_TRUE(startFailures.isEmpty());
}

// Print settings that cannot be read are no connection fault: said as what they are, once.
TEST_F(ServiceRunnerTest, PrintSettingsThatFailToLoadAreReportedAsSettings) {
  RegistryKey::open(QStringLiteral("Software\\Talvessa\\Parametros"))
      ->writeString(QStringLiteral("Id"), QStringLiteral("sete"));
  runner->start(db.connectionSettings(), ServiceRunner::StartKind::Automatic);
  ASSERT_TRUE(eventually([&] { return cyclesEnded >= 3; }));
  EXPECT_EQ(linesWith(QStringLiteral("Falha ao carregar as configurações de impressão: ")).size(), 1)
      << log.join(u'\n').toStdString();
  EXPECT_TRUE(linesWith(QStringLiteral("Sem conexão")).isEmpty()) << log.join(u'\n').toStdString();
}

TEST_F(ServiceRunnerTest, StopDuringACycleWaitsForItsEnd) {
  std::atomic<int> rendered{0};
  printer.onRender = [&](const QString&) {
    ++rendered;
    while (!release) QThread::msleep(5);
  };
  runner->start(db.connectionSettings(), ServiceRunner::StartKind::Automatic);
  const int id = order(QStringLiteral("S-1"));
  ASSERT_TRUE(eventually([&] { return rendered > 0; }));
  runner->stop();
  EXPECT_EQ(runner->state(), State::Stopping);
  EXPECT_FALSE(log.last().endsWith(QStringLiteral("Serviço Parado")));

  release = true;
  ASSERT_TRUE(eventually([&] { return runner->isOff(); }));
  EXPECT_TRUE(log.last().endsWith(QStringLiteral("Serviço Parado"))) << log.join(u'\n').toStdString();
  EXPECT_EQ(db.scalar(QStringLiteral("select printed from orders where id=%1").arg(id)), "1")
      << "the cycle that was running finished its order";
}

TEST_F(ServiceRunnerTest, ReleasedDuringAConnectThatHangsWaitsForIt) {
  auto server = std::make_unique<testsupport::SilentServer>();
  ConnectionSettings silent = db.connectionSettings();
  silent.server = QStringLiteral("127.0.0.1");
  silent.port = QString::number(server->port());
  runner->start(silent, ServiceRunner::StartKind::Asked);
  ASSERT_TRUE(runner->isCycleRunning());
  QThread::msleep(100);
  // The connect ends when the server goes; the runner's release waits for it without a crash.
  server.reset();
  runner.reset();
  SUCCEED();
}

TEST_F(ServiceRunnerTest, TestingAConnectionLeavesTheServiceAlone) {
  QStringList outcomes;
  QObject::connect(runner.get(), &ServiceRunner::connectionTested,
                   [&](const ConnectionTestResult& r) { outcomes << r.error; });
  runner->testConnection(db.connectionSettings());
  ConnectionSettings wrong = db.connectionSettings();
  wrong.password = QStringLiteral("senha errada");
  runner->testConnection(wrong);
  ASSERT_TRUE(eventually([&] { return outcomes.size() == 2; }));
  EXPECT_EQ(outcomes[0], QString());
  EXPECT_TRUE(outcomes[1].contains(QStringLiteral("Access denied"))) << outcomes[1].toStdString();
  EXPECT_TRUE(runner->isOff());
  EXPECT_TRUE(states.empty());
  EXPECT_TRUE(log.isEmpty());
}

}  // namespace
