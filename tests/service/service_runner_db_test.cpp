// The owner of the running service with a short interval and a real event loop: its states, its
// log lines and its worker, against the private MariaDB (and a silent server where a connect must
// hang). Times are only compared as orderings, never as exact values.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QScopeGuard>
#include <QSet>
#include <QThread>
#include <QUuid>
#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>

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

// Polls condition, and between polls delivers queued events for up to 20 ms and then sleeps 5 ms
// so the runner's worker can progress. It returns false once more than timeoutMs (default 30 s)
// has passed. The fixture's lambdas update states, log and cyclesEnded only when events are
// processed, so conditions on those members advance only inside this loop.
template <class P>
bool eventually(P condition, int timeoutMs = 30000) {
  QElapsedTimer t;
  t.start();
  while (!condition()) {
    if (t.elapsed() > timeoutMs) return false;
    // This delivers the runner's signals emitted from its worker, so the fixture's lists and
    // counters change here and nowhere else while a test waits.
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    QThread::msleep(5);
  }
  return true;
}

// A server user that holds only the given rights on the test database (each "PRIV ON table"
// granted on the database's table), dropped with the object.
class LimitedUser {
 public:
  // The name is "l_" plus the first 12 characters of a fresh UUID, so each instance gets its own
  // server account even when tests run back to back.
  LimitedUser(const testsupport::TestDatabase& db, const QStringList& grants)
      : m_db(db), m_name(QStringLiteral("l_") + QUuid::createUuid().toString(QUuid::Id128).left(12)) {
    // The account is created for both host names because the server matches a login by user and
    // host together, and a client may arrive as either one.
    for (const char* host : {"localhost", "127.0.0.1"}) {
      m_db.exec(
          QStringLiteral("CREATE USER '%1'@'%2' IDENTIFIED BY 'senha'").arg(m_name, QLatin1String(host)));
      for (const QString& grant : grants) {
        // Each grant must contain " ON " as written. parts[0] is the privilege and parts[1] is the
        // table, so "SELECT ON orders" becomes GRANT SELECT ON `<test db>`.orders for this
        // account.
        const QStringList parts = grant.split(QStringLiteral(" ON "));
        m_db.exec(QStringLiteral("GRANT %1 ON `%2`.%3 TO '%4'@'%5'")
                      .arg(parts[0], m_db.name(), parts[1], m_name, QLatin1String(host)));
      }
    }
  }
  // Both host accounts are dropped. IF EXISTS keeps a partly created user from failing the drop,
  // and every exception is swallowed because a throwing destructor during unwinding would end the
  // process.
  ~LimitedUser() {
    try {
      for (const char* host : {"localhost", "127.0.0.1"})
        m_db.exec(QStringLiteral("DROP USER IF EXISTS '%1'@'%2'").arg(m_name, QLatin1String(host)));
    } catch (...) {
    }
  }
  // Only username and password are replaced, so server, port and database stay those of the test
  // database.
  ConnectionSettings connection() const {
    ConnectionSettings c = m_db.connectionSettings();
    c.username = m_name;
    c.password = QStringLiteral("senha");
    return c;
  }

 private:
  // This is held by reference, so the TestDatabase must outlive the user; in these tests it is the
  // fixture's db, which outlives every local LimitedUser.
  const testsupport::TestDatabase& m_db;
  QString m_name;
};

// These are the four read rights. With them a connection test gets past every reading check and
// stops at the marking check; adding UPDATE ON orders makes it pass (see the cases table below).
const QStringList kReadGrants = {QStringLiteral("SELECT ON company"), QStringLiteral("SELECT ON orders"),
                                 QStringLiteral("SELECT ON users_company"),
                                 QStringLiteral("SELECT ON users_client")};

class ServiceRunnerTest : public ::testing::Test {
 protected:
  // SetUp seeds store 7 and user_company 1, which order() refers to, and stores print settings for
  // store 7 that print directly on the first slot. An ASSERT failure here skips the test body.
  void SetUp() override {
    dir.installTemplate();
    db.exec(QStringLiteral(
        "INSERT INTO company VALUES (7,'Pizzaria Boa'); INSERT INTO users_company VALUES (1,'Caixa')"));
    PrintSettings settings;
    settings.storeId = 7;
    settings.printDirectly = true;
    settings.paperWidth = 80;
    // This printer name only has to be non-empty for the recording printer; clearing it (see
    // NoPrinterConfigured…) is what puts the runner into the no-printer state.
    settings.printer(PrinterSlot::First).printer = QStringLiteral("Balcao");
    settings.printer(PrinterSlot::First).copies = 1;
    ASSERT_TRUE(settings.save());

    // The runner is created only after the settings are saved, so a later start reads these
    // settings.
    makeRunner();
  }
  // A new runner (its worker, journal and wiring) in place of the fixture's.
  void makeRunner(int intervalMs = 50) {
    runner.reset();
    // A runner released mid-cycle never sends its closing false, so the flag is cleared by hand to
    // keep the overlap check from failing spuriously.
    inCycle = false;
    runner = std::make_unique<ServiceRunner>();
    runner->setInterval(intervalMs);
    // Jobs go to the fixture's recording printer. The runner keeps a pointer to it, so the runner
    // must be gone before the printer; TearDown and member order both ensure that.
    runner->setReceiptPrinter(&printer);
    QObject::connect(runner.get(), &ServiceRunner::stateChanged, [this](State s) { states.push_back(s); });
    QObject::connect(runner.get(), &ServiceRunner::logLine, [this](const QString& line) { log << line; });
    // A true while a cycle is already marked fails the test, which catches overlapping cycles.
    // Each false counts one ended cycle, and tests wait on that count.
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
  // release is set before the runner is released, so any render callback spinning on it returns
  // and the runner's destructor can finish the cycle instead of hanging.
  void TearDown() override {
    release = true;
    runner.reset();
  }

  // This inserts one waiting order for store 7 (status 1, printed 0) and returns its id. Tests
  // then watch that row's printed column turn to 1.
  int order(const QString& code) {
    return db.insertOrder({QStringLiteral("code='%1'").arg(code), QStringLiteral("company_id=7"),
                           QStringLiteral("user_company_id=1"), QStringLiteral("status=1"),
                           QStringLiteral("printed=0"), QStringLiteral("delivery_type=1"),
                           QStringLiteral("date_created=NOW()"),
                           QStringLiteral("order_data='{\"customerName\":\"Maria\",\"cart\":[]}'")});
  }
  QStringList linesWith(const QString& part) const { return log.filter(part); }
  // An ASSERT inside this void helper only leaves the helper, so the test goes on after a failed
  // save, with the failure recorded.
  static void storeSettings(const std::function<void(PrintSettings&)>& change) {
    PrintSettings settings = PrintSettings::load();
    change(settings);
    ASSERT_TRUE(settings.save());
  }
  // The error of one connection test, "" on success (then the store's name goes to storeName).
  QString testOutcome(const ConnectionSettings& connection, QString* storeName = nullptr) {
    // An optional tells "no answer yet" apart from success, since a successful result carries an
    // empty error.
    std::optional<ConnectionTestResult> outcome;
    // The connection is kept and removed at 456, so a late answer cannot write into outcome after
    // this frame is gone.
    const auto wiring = QObject::connect(runner.get(), &ServiceRunner::connectionTested,
                                         [&](const ConnectionTestResult& r) { outcome = r; });
    runner->testConnection(connection);
    EXPECT_TRUE(eventually([&] { return outcome.has_value(); }));
    QObject::disconnect(wiring);
    // "no answer" is returned only when eventually timed out; the EXPECT above has already failed
    // by then.
    if (!outcome) return QStringLiteral("no answer");
    if (storeName) *storeName = outcome->storeName;
    return outcome->error;
  }

  // Members are destroyed in reverse order, so runner goes before printer, db and dir, even if
  // TearDown did not release it first.
  testsupport::ScopedWorkDir dir;
  testsupport::TestDatabase db;
  testsupport::RecordingPrinter printer;
  std::unique_ptr<ServiceRunner> runner;
  std::vector<State> states;
  QStringList log;
  QStringList startFailures;
  bool inCycle = false;
  int cyclesEnded = 0;
  // release is atomic because render callbacks read it on the runner's worker while the test
  // thread writes it.
  std::atomic<bool> release{false};
};

TEST_F(ServiceRunnerTest, AutomaticStartGoesOnlineRunsCyclesAndStops) {
  // An automatic start writes its start line and enters Connecting at once, before any connect;
  // hence exactly one line right after the call.
  runner->start(db.connectionSettings(), ServiceRunner::StartKind::Automatic);
  EXPECT_EQ(runner->state(), State::Connecting);
  ASSERT_EQ(log.size(), 1);
  EXPECT_TRUE(log[0].endsWith(QStringLiteral("Serviço iniciado"))) << log[0].toStdString();

  // Four ended cycles mean the connect is done and polling is under way. The order is inserted
  // only afterwards, so a later cycle is the one that prints it.
  ASSERT_TRUE(eventually([&] { return cyclesEnded >= 4; }));
  EXPECT_EQ(runner->state(), State::Online);
  const int id = order(QStringLiteral("R-1"));
  ASSERT_TRUE(eventually(
      [&] { return db.scalar(QStringLiteral("select printed from orders where id=%1").arg(id)) == "1"; }));
  EXPECT_EQ(printer.jobsNow().size(), 1u);

  // The stop waits until no cycle runs, so the runner goes straight to Off, and states is exactly
  // Connecting, Online, Off with no Stopping.
  ASSERT_TRUE(eventually([&] { return !runner->isCycleRunning(); }));
  runner->stop();
  EXPECT_TRUE(runner->isOff());
  EXPECT_TRUE(log.last().endsWith(QStringLiteral("Serviço Parado"))) << log.last().toStdString();
  EXPECT_EQ(states, (std::vector<State>{State::Connecting, State::Online, State::Off}));

  // Off means off: no tick comes after the stop.
  const int ended = cyclesEnded;
  // 200 ms is four 50 ms intervals. processEvents then delivers anything queued, so a tick after
  // the stop would have raised cyclesEnded.
  QThread::msleep(200);
  QCoreApplication::processEvents();
  EXPECT_EQ(cyclesEnded, ended);
}

TEST_F(ServiceRunnerTest, AskedStartThatCannotConnectReportsAndStaysOff) {
  ConnectionSettings wrong = db.connectionSettings();
  wrong.password = QStringLiteral("senha errada");
  // An asked start reports a failed connect only through startFailed, carrying the server's own
  // message, and falls back to Off without any log line.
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
  // An automatic start that cannot connect goes to NoConnection and keeps trying on each tick.
  // Over three or more cycles it says so once and never emits startFailed.
  runner->start(wrong, ServiceRunner::StartKind::Automatic);
  ASSERT_TRUE(eventually([&] { return runner->state() == State::NoConnection; }));
  ASSERT_TRUE(eventually([&] { return cyclesEnded >= 3; }));
  EXPECT_EQ(linesWith(QStringLiteral("Sem conexão com o banco de dados: ")).size(), 1)
      << log.join(u'\n').toStdString();
  EXPECT_TRUE(startFailures.isEmpty());
}

// Print settings that cannot be read are no connection fault: said as what they are, once.
TEST_F(ServiceRunnerTest, PrintSettingsThatFailToLoadAreReportedAsSettings) {
  // This stores text where the store id is read from, so loading the print settings fails while
  // the database is reachable.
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
  // Each render blocks until release is set. rendered shows that the cycle is inside printing when
  // stop() is called.
  printer.onRender = [&](const QString&) {
    ++rendered;
    while (!release) QThread::msleep(5);
  };
  runner->start(db.connectionSettings(), ServiceRunner::StartKind::Automatic);
  const int id = order(QStringLiteral("S-1"));
  ASSERT_TRUE(eventually([&] { return rendered > 0; }));
  // With a cycle in flight, stop() only moves to Stopping. The stopped line waits for the cycle's
  // end, which comes after release and after the order is marked printed.
  runner->stop();
  EXPECT_EQ(runner->state(), State::Stopping);
  EXPECT_FALSE(log.last().endsWith(QStringLiteral("Serviço Parado")));

  release = true;
  ASSERT_TRUE(eventually([&] { return runner->isOff(); }));
  EXPECT_TRUE(log.last().endsWith(QStringLiteral("Serviço Parado"))) << log.join(u'\n').toStdString();
  EXPECT_EQ(db.scalar(QStringLiteral("select printed from orders where id=%1").arg(id)), "1")
      << "the cycle that was running finished its order";
}

TEST_F(ServiceRunnerTest, ReleasedDuringAConnectThatHangsGivesItUp) {
  // SilentServer accepts connections and never answers, so a connect to it hangs.
  testsupport::SilentServer server;
  ConnectionSettings silent = db.connectionSettings();
  silent.server = QStringLiteral("127.0.0.1");
  silent.port = QString::number(server.port());
  runner->start(silent, ServiceRunner::StartKind::Asked);
  // An asked start begins its connect as a cycle at once, so a cycle is already running right
  // after start().
  ASSERT_TRUE(runner->isCycleRunning());
  QThread::msleep(300);
  // The server still says nothing: the release cuts the connect short.
  QElapsedTimer released;
  released.start();
  runner.reset();
  // Releasing the runner must cut the hanging connect short: under 2 s, though the server never
  // replies.
  EXPECT_LT(released.elapsed(), 2000);
}

// A stop takes effect between two orders and inside any wait, whatever the database and CUPS do:
// PARANDO… at once, off within two seconds, and what the cycle did is kept as after any cycle (a
// new start prints each remaining order once and nothing again).
TEST_F(ServiceRunnerTest, StopTakesEffectWithinTwoSecondsWhereverItComes) {
  // 2 s is the most any stop may take, whatever the cycle is waiting on.
  constexpr qint64 kBoundMs = 2000;
  const auto printedCount = [&](const QList<int>& ids) {
    int n = 0;
    for (int id : ids) n += db.scalar(QStringLiteral("select printed from orders where id=%1").arg(id)) == "1";
    return n;
  };
  // Stops and checks the bound; returns whether the service went off within it.
  const auto stopAndTime = [&](bool cycleRunning) {
    EXPECT_EQ(runner->isCycleRunning(), cycleRunning);
    QElapsedTimer asked;
    asked.start();
    runner->stop();
    if (cycleRunning) EXPECT_EQ(runner->state(), State::Stopping) << "PARANDO… at once";
    const bool off = eventually([&] { return runner->isOff(); }, 10000);
    EXPECT_LT(asked.elapsed(), kBoundMs);
    EXPECT_TRUE(log.last().endsWith(QStringLiteral("Serviço Parado"))) << log.join(u'\n').toStdString();
    return off;
  };

  {
    SCOPED_TRACE("before a tick starts");
    // With a 60 s interval, no second tick comes during this block, so the stop meets an idle
    // Online runner.
    makeRunner(60000);
    runner->start(db.connectionSettings(), ServiceRunner::StartKind::Automatic);
    ASSERT_TRUE(eventually([&] { return runner->state() == State::Online && !runner->isCycleRunning(); }));
    ASSERT_TRUE(stopAndTime(false));
  }
  {
    SCOPED_TRACE("during a cycle of three orders");
    makeRunner();
    std::atomic<bool> entered{false}, go{false};
    // The first render blocks until go, so the stop lands while the first of the three orders is
    // being printed.
    printer.onRender = [&](const QString&) {
      entered = true;
      while (!go) QThread::msleep(5);
    };
    const QList<int> ids{order(QStringLiteral("P-1")), order(QStringLiteral("P-2")), order(QStringLiteral("P-3"))};
    runner->start(db.connectionSettings(), ServiceRunner::StartKind::Automatic);
    ASSERT_TRUE(eventually([&] { return entered.load(); }));
    QElapsedTimer asked;
    asked.start();
    runner->stop();
    EXPECT_EQ(runner->state(), State::Stopping);
    go = true;
    ASSERT_TRUE(eventually([&] { return runner->isOff(); }, 10000));
    EXPECT_LT(asked.elapsed(), kBoundMs);
    // Only the order in hand is finished (1 of 3, one job). The two left are not logged as "não
    // impresso", since a stop is no print failure.
    EXPECT_EQ(printedCount(ids), 1) << "the order in hand is finished, the next ones wait\n"
                                    << log.join(u'\n').toStdString();
    EXPECT_EQ(printer.jobsNow().size(), 1u);
    EXPECT_TRUE(log.filter(QStringLiteral("não impresso")).isEmpty()) << log.join(u'\n').toStdString();

    // The callback is cleared before the new runner starts, so its renders no longer block.
    printer.onRender = {};
    makeRunner();
    runner->start(db.connectionSettings(), ServiceRunner::StartKind::Automatic);
    ASSERT_TRUE(eventually([&] { return printedCount(ids) == 3; }));
    ASSERT_TRUE(eventually([&] { return !runner->isCycleRunning(); }));
    runner->stop();
    QSet<QString> titles;
    for (const auto& job : printer.jobsNow()) titles.insert(job.title);
    // The printer's jobs carry over from the first runner: 1 job there plus 2 now makes 3. Three
    // distinct titles show that no order was printed twice.
    EXPECT_EQ(printer.jobsNow().size(), 3u) << "each order once";
    EXPECT_EQ(titles.size(), 3);
  }
  {
    SCOPED_TRACE("during a connect to a silent server");
    testsupport::SilentServer server;
    ConnectionSettings silent = db.connectionSettings();
    silent.server = QStringLiteral("127.0.0.1");
    silent.port = QString::number(server.port());
    makeRunner();
    // After 300 ms the connect to the silent server is still hanging, so the stop meets a running
    // cycle.
    runner->start(silent, ServiceRunner::StartKind::Automatic);
    QThread::msleep(300);
    ASSERT_TRUE(stopAndTime(true));
    EXPECT_TRUE(log.filter(QStringLiteral("Sem conexão")).isEmpty()) << "a stop is no failure";
  }
  {
    SCOPED_TRACE("during a CUPS call to a silent server");
    testsupport::SilentServer cups;
    // CUPS_SERVER points the CUPS client at the silent server as host:port. The scope guard puts
    // back the earlier value, or unsets it, even when an ASSERT leaves the block early.
    const QByteArray previous = qgetenv("CUPS_SERVER");
    qputenv("CUPS_SERVER", QByteArray("127.0.0.1:") + QByteArray::number(cups.port()));
    const auto restore = qScopeGuard([&] {
      if (previous.isEmpty())
        qunsetenv("CUPS_SERVER");
      else
        qputenv("CUPS_SERVER", previous);
    });
    const int id = order(QStringLiteral("C-1"));
    makeRunner();
    runner->setReceiptPrinter(nullptr);  // the real CUPS printer, on the silent server
    runner->start(db.connectionSettings(), ServiceRunner::StartKind::Automatic);
    // Either state means the connect is done and the next step is the CUPS call.
    ASSERT_TRUE(eventually([&] { return runner->state() == State::Online || runner->state() == State::Failing; }));
    QThread::msleep(500);  // connected: the cycle waits on CUPS now
    ASSERT_TRUE(stopAndTime(true));
    // The CUPS call never answered, so the order stays unprinted and no "não impresso" line is
    // written.
    EXPECT_EQ(printedCount({id}), 0);
    EXPECT_TRUE(log.filter(QStringLiteral("não impresso")).isEmpty()) << log.join(u'\n').toStdString();
  }
}

// With no printer at all nothing could ever print: no order is marked, and the state and the log
// say where to set one, in direct printing and in preview alike.
TEST_F(ServiceRunnerTest, NoPrinterConfiguredMarksNothingAndSaysWhere) {
  const QString kNoPrinter = QStringLiteral("Nenhuma impressora configurada: Configurações > Impressão");
  // Each pass clears the first slot's printer, once with direct printing and once in preview mode.
  for (const bool direct : {true, false}) {
    SCOPED_TRACE(direct ? "direct printing" : "preview");
    storeSettings([direct](PrintSettings& s) {
      s.printDirectly = direct;
      s.printer(PrinterSlot::First).printer.clear();
    });
    log.clear();
    makeRunner();
    // A status file in the work dir gives the status recorder somewhere to write; its last error
    // is checked at 695.
    runner->setStatusFiles(dir.filePath(QStringLiteral("status.json")), QString());
    const int id = order(direct ? QStringLiteral("N-1") : QStringLiteral("N-2"));
    runner->start(db.connectionSettings(), ServiceRunner::StartKind::Automatic);
    // With no printer the runner shows Failing rather than Online. Four or more cycles then check
    // that the message is logged only once.
    ASSERT_TRUE(eventually([&] { return runner->state() == State::Failing; }));
    ASSERT_TRUE(eventually([&] { return cyclesEnded >= 4; }));
    EXPECT_EQ(runner->state(), State::Failing);
    EXPECT_EQ(db.scalar(QStringLiteral("select printed from orders where id=%1").arg(id)), "0");
    EXPECT_EQ(linesWith(kNoPrinter).size(), 1) << log.join(u'\n').toStdString();
    // Even in preview mode no preview-mode line is written, since nothing could print anyway.
    EXPECT_TRUE(linesWith(QStringLiteral("Modo de visualização")).isEmpty());
    EXPECT_EQ(runner->statusRecorder()->status().lastErrorText, kNoPrinter);
    EXPECT_TRUE(printer.jobsNow().empty());
    EXPECT_TRUE(printer.previews.empty());
    ASSERT_TRUE(eventually([&] { return !runner->isCycleRunning(); }));
    runner->stop();
    // The order is marked printed by hand, so neither the next pass nor the final start picks it
    // up.
    db.exec(QStringLiteral("UPDATE orders SET printed=1 WHERE id=%1").arg(id));
  }
  // Once a printer is set, the next start prints.
  storeSettings([](PrintSettings& s) {
    s.printDirectly = true;
    s.printer(PrinterSlot::First).printer = QStringLiteral("Balcao");
  });
  const int id = order(QStringLiteral("N-3"));
  makeRunner();
  runner->start(db.connectionSettings(), ServiceRunner::StartKind::Automatic);
  // The final start prints only N-3, because N-1 and N-2 were marked at 700.
  ASSERT_TRUE(eventually(
      [&] { return db.scalar(QStringLiteral("select printed from orders where id=%1").arg(id)) == "1"; }));
}

TEST_F(ServiceRunnerTest, TestingAConnectionLeavesTheServiceAlone) {
  QStringList outcomes;
  QObject::connect(runner.get(), &ServiceRunner::connectionTested,
                   [&](const ConnectionTestResult& r) { outcomes << r.error; });
  // Both tests are asked before either answers. Answers come in request order, so outcomes[0] is
  // the good connection's empty error.
  runner->testConnection(db.connectionSettings());
  ConnectionSettings wrong = db.connectionSettings();
  wrong.password = QStringLiteral("senha errada");
  runner->testConnection(wrong);
  ASSERT_TRUE(eventually([&] { return outcomes.size() == 2; }));
  EXPECT_EQ(outcomes[0], QString());
  EXPECT_TRUE(outcomes[1].contains(QStringLiteral("Access denied"))) << outcomes[1].toStdString();
  EXPECT_TRUE(runner->isOff());
  // Connection tests run apart from the service: no state change, no log line, and the runner
  // stays Off.
  EXPECT_TRUE(states.empty());
  EXPECT_TRUE(log.isEmpty());
}

// "Testar" proves the store can print: the store's row, the orders statement and the marking, each
// missing right named in Portuguese, and the store's name on success.
TEST_F(ServiceRunnerTest, ConnectionTestNamesWhatTheStoreCannotDo) {
  QString storeName;
  // On success the error is empty and the store's name is returned; store 7 is the row SetUp
  // inserted.
  EXPECT_EQ(testOutcome(db.connectionSettings(), &storeName), QString());
  EXPECT_EQ(storeName, QStringLiteral("Pizzaria Boa"));

  // An empty expected string means the test must pass; any other is a prefix, because the server's
  // message follows it.
  const struct {
    QStringList grants;
    const char* expected;
  } cases[] = {
      {{QStringLiteral("SELECT ON orders")},
       "O usuário não pode ler a loja (tabela company): Permissão negada"},
      {{QStringLiteral("SELECT ON company")}, "O usuário não pode ler os pedidos"},
      {kReadGrants,
       "O usuário não pode marcar os pedidos como impressos (UPDATE na tabela orders): Permissão negada"},
      {kReadGrants + QStringList{QStringLiteral("UPDATE ON orders")}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.grants.join(u',').toStdString());
    LimitedUser user(db, c.grants);
    const QString error = testOutcome(user.connection());
    // *c.expected == 0 picks out the empty C string.
    if (*c.expected == 0)
      EXPECT_EQ(error, QString());
    else
      EXPECT_TRUE(error.startsWith(QString::fromUtf8(c.expected))) << error.toStdString();
  }
  // This test inserts no order, so a count of 0 shows that the marking check added or changed no
  // row.
  EXPECT_EQ(db.scalar(QStringLiteral("select count(*) from orders")), "0")
      << "the marking probe touched no row";

  // Store 24 has no company row, so the test fails at the store lookup.
  storeSettings([](PrintSettings& s) { s.storeId = 24; });
  EXPECT_EQ(testOutcome(db.connectionSettings()), QStringLiteral("Loja 24 não encontrada na plataforma"));
  ConnectionSettings wrong = db.connectionSettings();
  wrong.database = QStringLiteral("nao_existe");
  // For a database that does not exist the server may answer either way, so both prefixes are
  // accepted.
  EXPECT_TRUE(testOutcome(wrong).startsWith(QStringLiteral("Acesso negado")) ||
              testOutcome(wrong).startsWith(QStringLiteral("Banco de dados não encontrado")));
  EXPECT_TRUE(runner->isOff());
  EXPECT_TRUE(log.isEmpty());
}

// Connected but unable to read the orders: not ONLINE, the reason logged once in Portuguese.
TEST_F(ServiceRunnerTest, CyclesThatCannotReadTheOrdersShowFailingAndSayWhyOnce) {
  // With only SELECT on company, the connect and the store lookup succeed, so the store line
  // appears once, but every read of the orders fails.
  LimitedUser user(db, {QStringLiteral("SELECT ON company")});
  runner->start(user.connection(), ServiceRunner::StartKind::Automatic);
  ASSERT_TRUE(eventually([&] { return runner->state() == State::Failing; }));
  ASSERT_TRUE(eventually([&] { return cyclesEnded >= 4; }));
  EXPECT_EQ(runner->state(), State::Failing);
  const QStringList why = linesWith(QStringLiteral("Os pedidos não estão sendo impressos: "));
  ASSERT_EQ(why.size(), 1) << log.join(u'\n').toStdString();
  EXPECT_TRUE(why[0].contains(QStringLiteral("Permissão negada ao usuário do banco de dados: ")))
      << why[0].toStdString();
  EXPECT_EQ(linesWith(QStringLiteral("Loja 7: Pizzaria Boa")).size(), 1);
  // ONLINE at most for the moment between the connect and the first cycle, never once failing.
  const auto failing = std::find(states.begin(), states.end(), State::Failing);
  EXPECT_EQ(std::count(failing, states.end(), State::Online), 0);
}

// A store id the platform does not know: said once, no order handled, found once it appears.
TEST_F(ServiceRunnerTest, UnknownStoreWaitsAndIsFoundLater) {
  // Store 24 is unknown until its company row is inserted at 802. The order is inserted directly
  // for company 24, since order() always uses 7.
  storeSettings([](PrintSettings& s) { s.storeId = 24; });
  const int id = db.insertOrder({QStringLiteral("code='W-1'"), QStringLiteral("company_id=24"),
                                 QStringLiteral("user_company_id=1"), QStringLiteral("status=1"),
                                 QStringLiteral("printed=0"), QStringLiteral("delivery_type=1"),
                                 QStringLiteral("date_created=NOW()"),
                                 QStringLiteral("order_data='{\"customerName\":\"Maria\",\"cart\":[]}'")});
  runner->start(db.connectionSettings(), ServiceRunner::StartKind::Automatic);
  ASSERT_TRUE(eventually([&] { return runner->state() == State::Failing; }));
  ASSERT_TRUE(eventually([&] { return cyclesEnded >= 4; }));
  EXPECT_EQ(linesWith(QStringLiteral("Loja 24 não encontrada na plataforma")).size(), 1)
      << log.join(u'\n').toStdString();
  EXPECT_EQ(db.scalar(QStringLiteral("select printed from orders where id=%1").arg(id)), "0");

  db.exec(QStringLiteral("INSERT INTO company VALUES (24,'Cantina Nova')"));
  // A later cycle finds the new store, goes Online and prints the waiting order, logging the
  // store's line only once.
  ASSERT_TRUE(eventually([&] { return runner->state() == State::Online; }));
  ASSERT_TRUE(eventually(
      [&] { return db.scalar(QStringLiteral("select printed from orders where id=%1").arg(id)) == "1"; }));
  EXPECT_EQ(linesWith(QStringLiteral("Loja 24: Cantina Nova")).size(), 1);
}

// What the settings in force will do to the orders is said once per start.
TEST_F(ServiceRunnerTest, StartSaysOnceOfZeroCopySlotsAndPreviewMode) {
  // Preview mode plus a second slot with 0 copies: each start should log both facts once.
  storeSettings([](PrintSettings& s) {
    s.printDirectly = false;
    s.printer(PrinterSlot::Second).printer = QStringLiteral("Cozinha");
    s.printer(PrinterSlot::Second).copies = 0;
  });
  for (int start = 0; start < 2; ++start) {
    runner->start(db.connectionSettings(), ServiceRunner::StartKind::Automatic);
    // cyclesEnded carries over across starts, so the waits are for 3 and then 6 ended cycles.
    ASSERT_TRUE(eventually([&] { return cyclesEnded >= 3 * (start + 1); }));
    ASSERT_TRUE(eventually([&] { return !runner->isCycleRunning(); }));
    runner->stop();
  }
  const QStringList zero = linesWith(QStringLiteral("com 0 cópias"));
  // Two starts give two zero-copy lines. The slot is named by number and printer, here "Impressão
  // 2 (Cozinha)".
  ASSERT_EQ(zero.size(), 2) << log.join(u'\n').toStdString();
  EXPECT_TRUE(zero[0].contains(QStringLiteral("Impressão 2 (Cozinha)"))) << zero[0].toStdString();
  EXPECT_EQ(linesWith(QStringLiteral("Modo de visualização: ")).size(), 2);
}

// What each cycle's orders statement costs the platform is said once per start while it reads the
// whole orders table, and no more once the platform has the index.
TEST_F(ServiceRunnerTest, StartSaysOnceWhenTheOrdersStatementReadsTheWholeOrdersTable) {
  const QString warning = QStringLiteral("A consulta de pedidos lê a tabela orders inteira (");
  order(QStringLiteral("P-1"));
  // Each start is waited on until its ended-cycle total is reached and no cycle runs, so the stop
  // goes straight to Off.
  const auto runAndStop = [&](int cycles) {
    runner->start(db.connectionSettings(), ServiceRunner::StartKind::Automatic);
    ASSERT_TRUE(eventually([&] { return cyclesEnded >= cycles; }));
    ASSERT_TRUE(eventually([&] { return !runner->isCycleRunning(); }));
    runner->stop();
  };
  // Thresholds 3, 6 and 9 are cumulative, so each start runs about three cycles.
  runAndStop(3);
  runAndStop(6);
  const QStringList said = linesWith(warning);
  ASSERT_EQ(said.size(), 2) << log.join(u'\n').toStdString();
  EXPECT_TRUE(said[0].endsWith(
      QStringLiteral(" linhas) a cada ciclo: peça à plataforma um índice em orders (company_id, status, printed)")))
      << said[0].toStdString();
  // Said right after the store's line, so that it reads as part of the start.
  EXPECT_EQ(log.indexOf(said[0]), log.indexOf(linesWith(QStringLiteral("Loja 7: Pizzaria Boa")).value(0)) + 1);

  // With an index on (company_id, status, printed), the third start no longer warns (still 2
  // lines). Its store line (3 in all) shows that it did run.
  db.exec(QStringLiteral("CREATE INDEX waiting ON orders (company_id, status, printed)"));
  runAndStop(9);
  EXPECT_EQ(linesWith(warning).size(), 2) << log.join(u'\n').toStdString();
  EXPECT_EQ(linesWith(QStringLiteral("Loja 7: Pizzaria Boa")).size(), 3);
}

}  // namespace
