// Each receipt on paper exactly once and each order marked only when all of its receipts are out,
// through what a store's printers and database do to a running service: a printer missing for a
// while, a job lost in the middle of its copies, a paused printer, a job cancelled by hand, the
// program killed while a job waits, and the marking refused by the database. Nothing stands in for
// the private MariaDB, the private CUPS with its PDF queues, and the built program under Xvfb.
// Each test uses queues of its own, so that parallel test programs never count each other's jobs.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <stdexcept>

#include "printing/cups_jobs.h"
#include "service/print_journal.h"
#include "support/cups_queues.h"
#include "support/file_bytes.h"
#include "support/program_e2e.h"
#include "support/service_drill.h"

using namespace impresso;

namespace {

// The title the service gives each copy's job.
QString jobTitle(int orderId, int slot, int copy) {
  return QStringLiteral("Impresso pedido %1 impressora %2 via %3").arg(orderId).arg(slot).arg(copy);
}

// The newest job of that title on the queue (0: none).
int findJob(const QString& queue, const QString& title) { return CupsJobs().findJob(queue, title); }

// Every job the queue ever had, whatever became of it (the daemon keeps the history).
int jobsEver(const QString& queue) {
  const QString out = printtest::runOk(
      QStringLiteral("lpstat"), {QStringLiteral("-W"), QStringLiteral("all"), QStringLiteral("-o"), queue});
  return int(out.split(u'\n', Qt::SkipEmptyParts).size());
}

int jobsWaiting(const QString& queue) {
  return int(printtest::runOk(QStringLiteral("lpstat"), {QStringLiteral("-o"), queue})
                 .split(u'\n', Qt::SkipEmptyParts)
                 .size());
}

// A database user of the test's own, with what the service needs on the test database (SELECT on
// the tables, UPDATE on the orders' status and printed), so that its grants can be taken away and
// its connections seen without touching anyone else's.
class ServiceUser {
 public:
  explicit ServiceUser(const testsupport::TestDatabase& db)
      : m_db(db), m_name(QStringLiteral("u_") + db.name()) {
    for (const char* host : {"localhost", "127.0.0.1"})
      m_db.exec(
          QStringLiteral("CREATE USER '%1'@'%2' IDENTIFIED BY '%3'; GRANT SELECT ON `%4`.* TO '%1'@'%2'")
              .arg(m_name, QLatin1String(host), password(), db.name()));
    grantMarking();
  }
  ~ServiceUser() {
    try {
      for (const char* host : {"localhost", "127.0.0.1"})
        m_db.exec(QStringLiteral("DROP USER IF EXISTS '%1'@'%2'").arg(m_name, QLatin1String(host)));
    } catch (...) {
    }
  }
  ServiceUser(const ServiceUser&) = delete;
  ServiceUser& operator=(const ServiceUser&) = delete;

  const QString& name() const { return m_name; }
  ConnectionSettings connection() const {
    ConnectionSettings c = m_db.connectionSettings();
    c.username = m_name;
    c.password = password();
    return c;
  }
  void grantMarking() {
    grants(QStringLiteral("GRANT UPDATE (status, printed) ON `%1`.orders TO '%2'@'%3'"));
  }
  void revokeMarking() {
    grants(QStringLiteral("REVOKE UPDATE (status, printed) ON `%1`.orders FROM '%2'@'%3'"));
  }

 private:
  static QString password() { return QStringLiteral("so-marca"); }
  void grants(const QString& statement) {
    for (const char* host : {"localhost", "127.0.0.1"})
      m_db.exec(statement.arg(m_db.name(), m_name, QLatin1String(host)));
  }

  const testsupport::TestDatabase& m_db;
  QString m_name;
};

class ExactlyOnce : public testsupport::ServiceDrill {
 protected:
  void TearDown() override {
    ServiceDrill::TearDown();
    for (const QString& queue : queues) printtest::deleteQueue(queue);
  }

  // A queue of this test's own; its folder is emptied first, as an earlier run may have left PDFs.
  QString queueName(const QString& name) {
    const QString queue = QStringLiteral("ExOnce") + name + QString::number(++counter);
    queues << queue;
    QDir folder(printtest::queueDir(queue));
    for (const QString& f : folder.entryList(QDir::Files | QDir::Hidden)) folder.remove(f);
    return queue;
  }
  QString newQueue(const QString& name) {
    const QString queue = queueName(name);
    printtest::addQueue(queue);
    return queue;
  }
  // The program stops and starts again on the same folder; `meanwhile` runs while it is down.
  void restartService(const std::function<void()>& meanwhile = {}) {
    stopService();
    service.reset();
    if (meanwhile) meanwhile();
    service = std::make_unique<ServiceRunner>();
  }
  static void pause(const QString& queue) { printtest::cupsAdmin(QStringLiteral("cupsdisable"), {queue}); }
  static void resume(const QString& queue) { printtest::cupsAdmin(QStringLiteral("cupsenable"), {queue}); }

  // Waits until the orders are marked. At that moment every receipt they need must already be a
  // PDF: the service marks an order only once CUPS has completed each of its jobs, and the queue
  // stores the PDF before the job completes.
  void expectMarkedWithReceiptsOut(const QList<int>& ids, const QHash<QString, int>& pdfsPerQueue) {
    QStringList list;
    for (int id : ids) list << QString::number(id);
    const QString query =
        QStringLiteral("select count(*) from orders where printed and id in (%1)").arg(list.join(u','));
    if (!waitFor([&] { return db.scalar(query).toInt() == ids.size(); }, 60000, "the orders marked")) return;
    for (auto it = pdfsPerQueue.begin(); it != pdfsPerQueue.end(); ++it)
      EXPECT_EQ(printtest::queuePdfs(it.key()).size(), it.value())
          << "PDFs when marked: " << it.key().toStdString();
  }

  // After the service stopped: the queue holds exactly `copies` PDFs of each order, nothing else.
  void expectOnPaper(const QString& queue, const QStringList& codes, int copies) {
    const QStringList pdfs = printtest::waitForPdfs(queue, int(codes.size()) * copies);
    EXPECT_EQ(pdfs.size(), codes.size() * copies) << queue.toStdString();
    const QHash<QString, int> printed = printedCodes(queue);
    EXPECT_EQ(printed.size(), codes.size()) << queue.toStdString();
    for (const QString& code : codes)
      EXPECT_EQ(printed.value(code), copies) << queue.toStdString() << ' ' << code.toStdString();
  }

  static inline int counter = 0;
  QStringList queues;
};

TEST_F(ExactlyOnce, MissingSecondPrinterHoldsTheOrdersUntilItIsAddedAndTheFirstPrintsOnce) {
  const QString first = newQueue(QStringLiteral("First"));
  const QString second = queueName(QStringLiteral("Second"));  // not installed yet
  saveSettings([&](PrintSettings& s) {
    s.printer(PrinterSlot::First).printer = first;
    s.printer(PrinterSlot::Second).printer = second;
    s.printer(PrinterSlot::Second).copies = 1;
  });
  const QStringList codes{QStringLiteral("M-1"), QStringLiteral("M-2"), QStringLiteral("M-3")};
  QList<int> ids;
  for (const QString& code : codes) ids << order(code);
  startService();
  ASSERT_TRUE(waitFor(
      [&] {
        for (const QString& code : codes)
          if (logCount(QStringLiteral("Pedido %1 não impresso").arg(code)) == 0) return false;
        return true;
      },
      60000, "the failure lines"));
  // Several cycles without the second printer: the first one's receipts are not printed again.
  waitCycles(5);
  EXPECT_EQ(unprinted(), 3);
  for (const QString& code : codes)
    EXPECT_EQ(logCount(QStringLiteral("Pedido %1 não impresso").arg(code)), 1) << logText().toStdString();
  EXPECT_EQ(printtest::waitForPdfs(first, 3).size(), 3);
  EXPECT_EQ(jobsEver(first), 3);

  printtest::addQueue(second);
  expectMarkedWithReceiptsOut(ids, {{first, 3}, {second, 3}});
  stopService();
  expectOnPaper(first, codes, 1);
  expectOnPaper(second, codes, 1);
  EXPECT_EQ(jobsEver(first), 3);
  EXPECT_EQ(jobsEver(second), 3);
  for (const QString& code : codes) {
    EXPECT_EQ(logCount(code + QStringLiteral(" - Maria")), 1) << logText().toStdString();
    EXPECT_EQ(logCount(QStringLiteral("Pedido %1 impresso após falha anterior").arg(code)), 1);
  }
}

// A job of one copy that the printer fails: only that copy goes again, once.
struct LostJob {
  const char* name;
  int copies;
  int lostCopy;
  const char* trigger;  // the PDF backend's drill file that fails the job
  const char* reason;   // as the log says it
};

void PrintTo(const LostJob& c, std::ostream* os) { *os << c.name; }

class LostJobDrill : public ExactlyOnce, public ::testing::WithParamInterface<LostJob> {};

TEST_P(LostJobDrill, OnlyTheLostCopyIsPrintedAgainAndTheOrderIsMarkedAfterIt) {
  const LostJob& c = GetParam();
  const QString queue = newQueue(QString::fromLatin1(c.name));
  saveSettings([&](PrintSettings& s) {
    s.printer(PrinterSlot::First).printer = queue;
    s.printer(PrinterSlot::First).copies = c.copies;
  });
  const QString code = QStringLiteral("L-1");
  const int id = order(code);
  QFile trigger(printtest::queueDir(queue) + QLatin1Char('/') + QLatin1String(c.trigger));
  ASSERT_TRUE(trigger.open(QIODevice::WriteOnly));
  trigger.write(jobTitle(id, 1, c.lostCopy).toUtf8() + '\n');
  trigger.close();
  startService();
  const QString lostLine =
      QStringLiteral("da impressora %1 %2; será impresso de novo").arg(queue, QLatin1String(c.reason));
  expectMarkedWithReceiptsOut({id}, {{queue, c.copies}});
  stopService();
  expectOnPaper(queue, {code}, c.copies);
  EXPECT_EQ(jobsEver(queue), c.copies + 1);
  EXPECT_EQ(logCount(lostLine), 1) << logText().toStdString();
  EXPECT_EQ(logCount(QStringLiteral("será impresso de novo")), 1) << logText().toStdString();
  EXPECT_EQ(logCount(code + QStringLiteral(" - Maria")), 1) << logText().toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Drills, LostJobDrill,
    ::testing::Values(LostJob{"AbortedCopy", 3, 2, ".fail-once", "foi abortado"},
                      LostJob{"FailedAtTheDevice", 1, 1, ".device-cancel-once", "foi abortado"}),
    [](const ::testing::TestParamInfo<LostJob>& info) { return std::string(info.param.name); });

// A job cancelled by hand with `cancel` (as lprm, the CUPS web page or `cancel -u` do): the
// scheduler keeps no reason of the person's on it, yet it is final. The order waits for a person
// at once, said once, with no second job, until a person has it printed again.
TEST_F(ExactlyOnce, JobCancelledByHandIsFinalAndTheOrderWaitsForAPerson) {
  const QString queue = newQueue(QStringLiteral("ByHand"));
  saveSettings([&](PrintSettings& s) { s.printer(PrinterSlot::First).printer = queue; });
  pause(queue);
  const QString code = QStringLiteral("H-1");
  const int id = order(code);
  startService();
  int job = 0;
  ASSERT_TRUE(waitFor([&] { return (job = findJob(queue, jobTitle(id, 1, 1))) > 0; }, 60000, "the job"));
  printtest::runOk(QStringLiteral("cancel"), {QString::number(job)});
  const QString waits =
      QStringLiteral(
          "Pedido %1 não impresso na impressora %2: o trabalho foi cancelado por uma pessoa; use Reimprimir")
          .arg(code, queue);
  ASSERT_TRUE(waitFor([&] { return logCount(waits) > 0; }, 60000, "the line of the order that waits"));
  resume(queue);
  waitCycles(5);
  EXPECT_EQ(logCount(waits), 1) << logText().toStdString();
  EXPECT_EQ(logCount(QStringLiteral("será impresso de novo")), 0) << logText().toStdString();
  EXPECT_EQ(jobsEver(queue), 1);
  EXPECT_FALSE(isPrinted(id));

  // A restart of the program says it again, once, with the order's mark and menu entries.
  restartService();
  QStringList waiting;
  QObject::connect(service.get(), &ServiceRunner::orderWaits,
                   [&](const QString& orderId, const QString&) { waiting << orderId; });
  startService();
  ASSERT_TRUE(waitFor([&] { return logCount(waits) == 2; }, 60000, "the line said again"));
  waitCycles(3);
  EXPECT_EQ(logCount(waits), 2) << logText().toStdString();
  EXPECT_EQ(waiting, QStringList{QString::number(id)});
  EXPECT_EQ(jobsEver(queue), 1);

  service->requestResume(QString::number(id), code);
  expectMarkedWithReceiptsOut({id}, {{queue, 1}});
  stopService();
  expectOnPaper(queue, {code}, 1);
  EXPECT_EQ(jobsEver(queue), 2);
}

// A queue whose backend fails every job, with the error policy that aborts them: each copy is
// submitted at most twice however many cycles go by, the order waits for a person, said once,
// and is not marked.
TEST_F(ExactlyOnce, AlwaysFailingQueueGetsAtMostTwoJobsPerCopyAndOneLine) {
  const QString queue = newQueue(QStringLiteral("Broken"));
  printtest::runOk(QStringLiteral("lpadmin"), {QStringLiteral("-p"), queue, QStringLiteral("-o"),
                                               QStringLiteral("printer-error-policy=abort-job")});
  testsupport::writeBytes(printtest::queueDir(queue) + QStringLiteral("/.fail-always"), {});
  saveSettings([&](PrintSettings& s) {
    s.printer(PrinterSlot::First).printer = queue;
    s.printer(PrinterSlot::First).copies = 2;
  });
  const QString code = QStringLiteral("F-1");
  const int id = order(code);
  startService();
  const QString waits = QStringLiteral(
                            "Pedido %1 não impresso na impressora %2: o trabalho foi abortado após 2 "
                            "tentativas; use Reimprimir")
                            .arg(code, queue);
  ASSERT_TRUE(waitFor([&] { return logCount(waits) > 0; }, 60000, "the line of the order that waits"));
  // A minute of the program's cycles, and more, at the test's interval.
  waitCycles(40);
  stopService();
  EXPECT_EQ(jobsEver(queue), 4);  // two copies, twice each
  EXPECT_EQ(logCount(waits), 1) << logText().toStdString();
  EXPECT_EQ(logCount(QStringLiteral("será impresso de novo")), 2) << logText().toStdString();
  EXPECT_FALSE(isPrinted(id));
  EXPECT_EQ(logCount(code + QStringLiteral(" - Maria")), 0);
  EXPECT_TRUE(printtest::queuePdfs(queue).isEmpty());
}

// The journal is damaged while a job of it waits on a paused printer: the next start sets the
// file aside and says so, finds the copy's job by its title, and prints nothing twice.
TEST_F(ExactlyOnce, DamagedJournalWhileAJobWaitsFindsTheJobAndPrintsOnce) {
  const QString queue = newQueue(QStringLiteral("Damaged"));
  saveSettings([&](PrintSettings& s) { s.printer(PrinterSlot::First).printer = queue; });
  pause(queue);
  const QString code = QStringLiteral("D-1");
  const int id = order(code);
  startService();
  int job = 0;
  ASSERT_TRUE(waitFor([&] { return (job = findJob(queue, jobTitle(id, 1, 1))) > 0; }, 60000, "the job"));
  restartService([&] {
    testsupport::writeBytes(dir.filePath(QString::fromLatin1(PrintJournal::kFileName)),
                            QByteArray(8192, 'x'));
  });
  startService();
  ASSERT_TRUE(waitFor([&] { return logCount(QStringLiteral("Diário de impressão danificado")) > 0; }, 60000,
                      "the journal's line"));
  waitCycles(5);
  EXPECT_EQ(logCount(QStringLiteral("Diário de impressão danificado")), 1) << logText().toStdString();
  EXPECT_EQ(QDir(dir.path()).entryList({QStringLiteral("journal.sdb.damaged-*")}).size(), 1);
  EXPECT_EQ(findJob(queue, jobTitle(id, 1, 1)), job);
  EXPECT_EQ(jobsEver(queue), 1);
  EXPECT_FALSE(isPrinted(id));

  resume(queue);
  expectMarkedWithReceiptsOut({id}, {{queue, 1}});
  stopService();
  expectOnPaper(queue, {code}, 1);
  EXPECT_EQ(jobsEver(queue), 1);
  EXPECT_EQ(logCount(code + QStringLiteral(" - Maria")), 1) << logText().toStdString();
}

TEST_F(ExactlyOnce, PausedPrinterKeepsTheOrderWaitingAndPrintsOnceWhenResumed) {
  const QString queue = newQueue(QStringLiteral("Paused"));
  saveSettings([&](PrintSettings& s) { s.printer(PrinterSlot::First).printer = queue; });
  pause(queue);
  const int id = order(QStringLiteral("P-1"));
  startService();
  const QString waiting = QStringLiteral("Pedido P-1 aguardando a impressora %1").arg(queue);
  ASSERT_TRUE(waitFor([&] { return logCount(waiting) > 0; }, 60000, "the waiting line"));
  waitCycles(5);
  EXPECT_EQ(logCount(waiting), 1) << logText().toStdString();
  EXPECT_FALSE(isPrinted(id));
  EXPECT_EQ(jobsWaiting(queue), 1);
  EXPECT_TRUE(printtest::queuePdfs(queue).isEmpty());

  resume(queue);
  expectMarkedWithReceiptsOut({id}, {{queue, 1}});
  stopService();
  expectOnPaper(queue, {QStringLiteral("P-1")}, 1);
  EXPECT_EQ(jobsEver(queue), 1);
}

TEST_F(ExactlyOnce, RefusedMarkingPrintsOnceAndMarksWhenAllowedAgain) {
  const QString queue = newQueue(QStringLiteral("Refused"));
  saveSettings([&](PrintSettings& s) { s.printer(PrinterSlot::First).printer = queue; });
  ServiceUser user(db);
  storeConnection(user.connection());
  const QStringList codes{QStringLiteral("R-1"), QStringLiteral("R-2")};
  QList<int> ids;
  for (const QString& code : codes) ids << order(code);
  user.revokeMarking();
  startService();
  auto refusedLine = [](const QString& code) {
    return QStringLiteral("Pedido %1 impresso, mas não foi marcado como impresso: ").arg(code);
  };
  ASSERT_TRUE(
      waitFor([&] { return logCount(refusedLine(codes[0])) > 0 && logCount(refusedLine(codes[1])) > 0; },
              60000, "the refused marking lines"));
  waitCycles(5);
  EXPECT_EQ(unprinted(), 2);
  for (const QString& code : codes) EXPECT_EQ(logCount(refusedLine(code)), 1) << logText().toStdString();
  EXPECT_EQ(logCount(QStringLiteral("; nova tentativa a cada ciclo")), 2);
  EXPECT_EQ(printtest::waitForPdfs(queue, 2).size(), 2);
  EXPECT_EQ(jobsEver(queue), 2);

  user.grantMarking();
  expectMarkedWithReceiptsOut(ids, {{queue, 2}});
  waitCycles(2);
  stopService();
  expectOnPaper(queue, codes, 1);
  EXPECT_EQ(jobsEver(queue), 2);
  for (const QString& code : codes) {
    EXPECT_EQ(logCount(refusedLine(code)), 1) << logText().toStdString();
    EXPECT_EQ(logCount(code + QStringLiteral(" - Maria")), 1) << logText().toStdString();
  }
}

// An X server of the test's own for the program's window: the other end-to-end tests count the
// windows of that title on the shared display, and may run beside this one. e2e::Program reads
// the display from the environment, which is set back afterwards.
class OwnXServer {
 public:
  OwnXServer() : m_old(qgetenv("IMPRESSO_TEST_DISPLAY")) {
    const QString out =
        printtest::runOk(QStringLiteral(IMPRESSO_SOURCE_DIR "/scripts/services/xvfb-start"), {});
    m_display = QRegularExpression(QStringLiteral("IMPRESSO_TEST_DISPLAY=(:\\d+)")).match(out).captured(1);
    m_state = QRegularExpression(QStringLiteral("IMPRESSO_XVFB_STATE='([^']+)'")).match(out).captured(1);
    if (m_display.isEmpty() || m_state.isEmpty())
      throw std::runtime_error("xvfb-start said: " + out.toStdString());
    qputenv("IMPRESSO_TEST_DISPLAY", m_display.toUtf8());
  }
  ~OwnXServer() {
    qputenv("IMPRESSO_TEST_DISPLAY", m_old);
    printtest::run(QStringLiteral(IMPRESSO_SOURCE_DIR "/scripts/services/xvfb-stop"), {m_state});
  }
  OwnXServer(const OwnXServer&) = delete;
  OwnXServer& operator=(const OwnXServer&) = delete;

 private:
  QByteArray m_old;
  QString m_display, m_state;
};

TEST_F(ExactlyOnce, ProgramKilledWhileAJobWaitsPrintsItOnceAfterTheRestart) {
  OwnXServer x;
  QTemporaryDir runtime;
  ASSERT_TRUE(runtime.isValid());
  const QString queue = newQueue(QStringLiteral("Killed"));
  saveSettings([&](PrintSettings& s) { s.printer(PrinterSlot::First).printer = queue; });
  // The program's own user: its connections tell when a run of the program is up or gone.
  ServiceUser user(db);
  storeConnection(user.connection());
  // The settings are stored; from here the folder is the program's alone.
  service.reset();
  const QString connections =
      QStringLiteral("select count(*) from information_schema.processlist where user = '%1'")
          .arg(user.name());
  auto programConnected = [&] { return db.scalar(connections).toInt() > 0; };
  pause(queue);
  const int id = order(QStringLiteral("K-1"));
  const QString title = jobTitle(id, 1, 1);

  int job = 0;
  {
    e2e::Program first(dir.path(), runtime.path());
    ASSERT_TRUE(e2e::waitFor([&] { return (job = findJob(queue, title)) > 0; }, 90000))
        << first.output().toStdString();
    first.kill();
  }
  ASSERT_TRUE(e2e::waitFor([&] { return !programConnected(); }, 30000));
  EXPECT_FALSE(isPrinted(id));

  e2e::Program second(dir.path(), runtime.path());
  ASSERT_TRUE(e2e::waitFor(programConnected, 60000)) << second.output().toStdString();
  // Connected; a cycle of the new run comes within an interval and finds the job still waiting:
  // it must take it as it is.
  QThread::msleep(ServiceRunner::kIntervalMs + 3000);
  EXPECT_EQ(findJob(queue, title), job);
  EXPECT_EQ(jobsEver(queue), 1);
  EXPECT_FALSE(isPrinted(id));

  resume(queue);
  const bool marked = e2e::waitFor([&] { return isPrinted(id); }, 60000);
  EXPECT_TRUE(marked) << second.output().toStdString();
  if (marked) {
    EXPECT_EQ(printtest::queuePdfs(queue).size(), 1) << "PDFs when marked";
  }
  second.kill();
  expectOnPaper(queue, {QStringLiteral("K-1")}, 1);
  EXPECT_EQ(jobsEver(queue), 1);
}

}  // namespace
