// The dispatch cycle's decisions on an order source held in memory: what the journal lets print
// again, retries, when an order is marked, and how a failure stays with its order or ends the
// cycle. The statements themselves and the marking on the server are proved on MariaDB.
#include "service/dispatch_cycle.h"

#include <gtest/gtest.h>

#include <QStringList>
#include <functional>

#include "common/bold_markup.h"
#include "common/error.h"
#include "printing/cups_jobs.h"
#include "service/print_journal.h"
#include "settings/print_settings.h"
#include "support/fake_order_source.h"
#include "support/recording_printer.h"
#include "support/temp_env.h"

using namespace impresso;
using testsupport::FakeOrderSource;

namespace {

// An order whose additional needs the category lookup.
const QString kBiaWithAdditional = QStringLiteral(
    R"({"customerName":"Bia","cart":[{"amount":1,"item":[{"name":"Pizza","price":"30.00","categoryId":"c1"}],)"
    R"("additionals":[{"id":"9","name":"Borda","price":"0","additional_category_id":"ac2"}],"additionalsAmount":["9_1"]}]})");
const QString kOrderData = QStringLiteral(
    R"({"customerName":"Maria","note":"*sem* cebola","cart":[{"amount":1,"item":[{"name":"Pizza","price":"30.00","categoryId":"c1"}]}]})");

class DispatchCycleTest : public ::testing::Test {
 protected:
  DispatchCycleTest() {
    settings.storeId = 7;
    settings.printDirectly = true;
    settings.paperWidth = 80;
    settings.printer(PrinterSlot::First).printer = QStringLiteral("A");
    settings.printer(PrinterSlot::First).copies = 1;
    source.categories.addCategory(QStringLiteral("c1"), QStringLiteral("Pizzas"));
    cycle.setPrinter(printer);
    cycle.setJournal(journal);
    cycle.setClock([] { return QDateTime(QDate(2025, 1, 12), QTime(14, 30, 5)); });
  }

  void run() {
    cycle.run([this](const QString& line) { log << line; }, 80);
  }
  // Runs a cycle that the test expects to end with a failure.
  void runFailing() { EXPECT_THROW(run(), Error); }
  int logged(const QString& text) const { return int(log.filter(text).size()); }
  QString logText() const { return log.join(u'\n'); }

  testsupport::ScopedWorkDir dir;
  PrintSettings settings;
  FakeOrderSource source;
  testsupport::RecordingPrinter printer;
  PrintJournal journal{dir.filePath(QString::fromLatin1(PrintJournal::kFileName)),
                       QByteArrayLiteral("chave")};
  DispatchCycle cycle{source, settings};
  QStringList log;
};

// What the cycle does with a submitted job, by the state CUPS reports for it at the next tick.
TEST_F(DispatchCycleTest, JobStateDecidesBetweenWaitingPrintingAgainAndMarking) {
  struct Case {
    JobState outcome;
    bool resubmitted;  // a second job goes out (and completes)
    bool marked;
  };
  const Case cases[] = {
      {JobState::Pending, false, false},
      {JobState::Held, false, false},
      {JobState::Processing, false, false},
      {JobState::Stopped, false, false},
      {JobState::Completed, false, true},
      {JobState::Cancelled, false, false},  // a person's: the order waits for a person
      {JobState::Aborted, true, true},
      {JobState::Unknown, true, true},
  };
  int id = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(jobStateName(c.outcome).toStdString());
    printer.jobs.clear();
    printer.newJobState = JobState::Pending;
    source.add(++id, kOrderData);
    run();
    ASSERT_EQ(printer.jobs.size(), 1u);
    EXPECT_FALSE(source.isMarked(id));  // never marked before CUPS finished the job

    printer.jobs[0].state = c.outcome;
    printer.newJobState = JobState::Completed;
    run();
    run();  // a completed copy is not printed again
    EXPECT_EQ(printer.jobs.size(), c.resubmitted ? 2u : 1u);
    EXPECT_EQ(source.isMarked(id), c.marked);
    source.waiting.clear();  // out of the way
  }
}

// An order comes back unprinted under an id the journal knows. The same order marked printed is
// asked for again by the platform: printed once more, said so. Another order under that id (a
// restored database, another database) is simply new. Each is looked at by a restarted program,
// whose lookup by title must not take the first order's job for the new copy's.
TEST_F(DispatchCycleTest, ReturningOrderIsPrintedOnceMoreAndNeverTakenForTheOldOne) {
  struct Case {
    const char* name;
    QByteArray code;
    QByteArray created;
    QString database;
    bool askedAgain;
  };
  const Case cases[] = {
      {"printed flag reset", "1001", "2025-01-12 14:25:00", QStringLiteral("loja"), true},
      {"id reused with another code", "2001", "2025-01-12 14:25:00", QStringLiteral("loja"), false},
      {"id reused with another date", "1001", "2025-03-02 10:00:00", QStringLiteral("loja"), false},
      {"another database", "1001", "2025-01-12 14:25:00", QStringLiteral("outra"), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testsupport::ScopedWorkDir caseDir;
    PrintJournal caseJournal(caseDir.filePath(QStringLiteral("journal.sdb")), QByteArrayLiteral("chave"));
    source = FakeOrderSource();
    source.categories.addCategory(QStringLiteral("c1"), QStringLiteral("Pizzas"));
    printer.jobs.clear();
    log.clear();
    {
      DispatchCycle first(source, settings);
      first.setPrinter(printer);
      first.setJournal(caseJournal);
      first.setOrigin(QStringLiteral("loja"), QStringLiteral("db:3306"));
      source.add(1, kOrderData);
      first.run([this](const QString& line) { log << line; }, 80);
      ASSERT_TRUE(source.isMarked(1));
    }
    source.marked.clear();
    // As the platform holds it now: another customer's name, so that the old receipt shows.
    source.add(1, QString(kOrderData).replace(QStringLiteral("Maria"), QStringLiteral("Joana")))
        .set(QStringLiteral("code"), c.code);
    source.waiting.back().row.set(QStringLiteral("date_created"), c.created);
    DispatchCycle restarted(source, settings);
    restarted.setPrinter(printer);
    restarted.setJournal(caseJournal);
    restarted.setOrigin(c.database, QStringLiteral("db:3306"));
    for (int i = 0; i < 2; ++i) restarted.run([this](const QString& line) { log << line; }, 80);
    ASSERT_EQ(printer.jobs.size(), 2u);
    EXPECT_TRUE(source.isMarked(1));
    // What came out the second time: the order as it stands now, never a blank page.
    const QString second = printer.jobs[1].receipt;
    EXPECT_TRUE(second.contains(QString::fromLatin1(c.code))) << second.toStdString();
    EXPECT_TRUE(second.contains(QStringLiteral("Joana"))) << second.toStdString();
    EXPECT_FALSE(second.contains(QStringLiteral("Maria"))) << second.toStdString();
    EXPECT_EQ(logged(QStringLiteral("impressão pedida novamente pela plataforma")), c.askedAgain ? 1 : 0)
        << logText().toStdString();
    EXPECT_EQ(logged(QStringLiteral(" - Maria WhatsApp: 987")), 1) << logText().toStdString();
    EXPECT_EQ(logged(QStringLiteral(" - Joana WhatsApp: 987")), 1) << logText().toStdString();
  }
}

// A copy whose job fails, whatever the cause, is submitted at most twice; a person's cancel is
// final at once. Then the order waits for a person, said once, with no 2 s follow-up; the person
// either has it printed again or marks it without printing.
TEST_F(DispatchCycleTest, FailingCopyStopsAfterTwoSubmissionsAndWaitsForAPerson) {
  using Job = testsupport::RecordingPrinter::Job;
  struct Case {
    const char* name;
    std::function<void(Job&)> spoil;
    size_t jobs;
    QString cause;
    bool resume;  // else marked without printing
    PrinterState printerState = PrinterState::Idle;
  };
  const Case cases[] = {
      {"aborted on every try", [](Job& j) { j.state = JobState::Aborted; }, 2,
       QStringLiteral("o trabalho foi abortado após 2 tentativas"), true},
      {"vanishes on every look", [](Job& j) { j.state = JobState::Unknown; }, 2,
       QStringLiteral("o trabalho não existe mais no servidor de impressão após 2 tentativas"), false},
      {"cancelled by the system",
       [](Job& j) {
         j.state = JobState::Cancelled;
         j.reasons = {QStringLiteral("aborted-by-system")};
       },
       2, QStringLiteral("o trabalho foi cancelado após 2 tentativas"), true},
      {"cancelled with its queue", [](Job& j) { j.state = JobState::Cancelled; }, 2,
       QStringLiteral("o trabalho foi cancelado após 2 tentativas"), true, PrinterState::NotFound},
      {"cancelled by a person",
       [](Job& j) {
         j.state = JobState::Cancelled;
         j.reasons = {QStringLiteral("job-canceled-by-user")};
       },
       1, QStringLiteral("o trabalho foi cancelado por uma pessoa"), false},
      // As the scheduler leaves a job cancelled before it started: no reason of the person's.
      {"cancelled by a person while it waited",
       [](Job& j) {
         j.state = JobState::Cancelled;
         j.reasons = {QStringLiteral("processing-to-stop-point")};
       },
       1, QStringLiteral("o trabalho foi cancelado por uma pessoa"), true},
      // Reported with a person's reasons; only the scheduler's words in its event tell.
      {"cancelled by the scheduler's time limit",
       [this](Job& j) {
         j.state = JobState::Cancelled;
         j.reasons = {QStringLiteral("job-canceled-by-user")};
         printer.outcomes[j.id] =
             JobOutcome{j.id,      j.state,   j.title,
                        j.printer, j.reasons, QStringLiteral("Canceling stuck job after 10800 seconds.")};
       },
       1, QStringLiteral("o CUPS cancelou o trabalho, parado além do tempo máximo"), true},
      {"a foreign job under its number", [](Job& j) { j.title = QStringLiteral("Outro documento"); }, 2,
       QStringLiteral("o trabalho não existe mais no servidor de impressão após 2 tentativas"), true},
  };
  int id = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    printer.jobs.clear();
    log.clear();
    source.add(++id, kOrderData);
    const QString code = QString::number(1000 + id);
    printer.printerStateValue = c.printerState;
    for (int i = 0; i < 6; ++i) {
      printer.newJobState = JobState::Pending;
      run();
      for (Job& job : printer.jobs) c.spoil(job);
    }
    EXPECT_EQ(printer.jobs.size(), c.jobs);
    EXPECT_FALSE(source.isMarked(id));
    EXPECT_FALSE(cycle.jobsWaiting());
    const QStringList waits = log.filter(QStringLiteral("não impresso na impressora A"));
    ASSERT_EQ(waits.size(), 1) << logText().toStdString();
    EXPECT_TRUE(waits[0].endsWith(
        QStringLiteral("Pedido %1 não impresso na impressora A: %2; use Reimprimir").arg(code, c.cause)))
        << waits[0].toStdString();

    printer.newJobState = JobState::Completed;
    if (c.resume)
      cycle.requestResume(QString::number(id), code);
    else
      cycle.requestMarkWithoutPrinting(QString::number(id), code);
    run();
    run();
    EXPECT_TRUE(source.isMarked(id));
    EXPECT_EQ(printer.jobs.size(), c.jobs + (c.resume ? 1 : 0));
    EXPECT_EQ(logged(QStringLiteral(" - Maria WhatsApp: 987")), c.resume ? 1 : 0) << logText().toStdString();
    EXPECT_EQ(logged(QStringLiteral("Pedido %1 marcado como impresso sem imprimir").arg(code)),
              c.resume ? 0 : 1);
    source.waiting.clear();
  }
}

// What waits for a person outlives the program: the next start says each held order's line again,
// once, and tells the handler that offers the decision; another database's held order is not
// said. The status's counts come from the same runs.
TEST_F(DispatchCycleTest, HeldOrderIsSaidAgainAfterARestartAndCounted) {
  cycle.setOrigin(QStringLiteral("loja"), QStringLiteral("db:3306"));
  for (int id = 1; id <= 3; ++id) source.add(id, kOrderData);
  printer.newJobState = JobState::Pending;
  run();
  EXPECT_EQ(cycle.ordersWaiting(), 3);
  printer.jobs[0].state = JobState::Cancelled;  // by a person
  printer.jobs[1].state = JobState::Completed;  // the third still waits
  run();
  EXPECT_EQ(cycle.ordersWaiting(), 2);
  EXPECT_EQ(cycle.ordersWaitingForAPerson(), 1);
  const QString line = QStringLiteral(
      "Pedido 1001 não impresso na impressora A: o trabalho foi cancelado por uma pessoa; use Reimprimir");
  ASSERT_EQ(logged(line), 1) << logText().toStdString();
  // The held order stays in the platform's list; the third is out of the way.
  std::erase_if(source.waiting, [](const FakeOrderSource::WaitingOrder& o) { return o.id != u"1"; });

  // The same database through another address (a failover address, a relay) is the same store.
  const struct {
    QString database, server;
    int said;
  } restarts[] = {{QStringLiteral("loja"), QStringLiteral("db:3306"), 1},
                  {QStringLiteral("loja"), QStringLiteral("10.0.0.9:3307"), 1},
                  {QStringLiteral("outra"), QStringLiteral("db:3306"), 0}};
  for (const auto& restart : restarts) {
    SCOPED_TRACE((restart.database + u'@' + restart.server).toStdString());
    log.clear();
    QStringList waiting;
    DispatchCycle restarted(source, settings);
    restarted.setPrinter(printer);
    restarted.setJournal(journal);
    restarted.setOrigin(restart.database, restart.server);
    restarted.setWaitingHandler([&](const QString& id, const QString& code) { waiting << id + u'/' + code; });
    for (int i = 0; i < 2; ++i) restarted.run([this](const QString& l) { log << l; }, 80);
    EXPECT_EQ(logged(line), restart.said) << logText().toStdString();
    EXPECT_EQ(waiting, restart.said ? QStringList{QStringLiteral("1/1001")} : QStringList());
    EXPECT_EQ(restarted.ordersWaitingForAPerson(), restart.said);
    EXPECT_EQ(restarted.ordersWaiting(), 1);
  }

  // Once it leaves the list (cancelled on the platform, marked by someone), it no longer waits:
  // said once, no longer counted, not said again at the next start.
  source.waiting.clear();
  for (int start = 0; start < 2; ++start) {
    log.clear();
    DispatchCycle restarted(source, settings);
    restarted.setPrinter(printer);
    restarted.setJournal(journal);
    restarted.setOrigin(QStringLiteral("loja"), QStringLiteral("db:3306"));
    for (int i = 0; i < 2; ++i) restarted.run([this](const QString& l) { log << l; }, 80);
    EXPECT_EQ(logged(QStringLiteral("Pedido 1001 não está mais na lista da plataforma")), start == 0 ? 1 : 0)
        << logText().toStdString();
    EXPECT_EQ(logged(line), start == 0 ? 1 : 0) << logText().toStdString();
    EXPECT_EQ(restarted.ordersWaitingForAPerson(), 0);
  }
  // A decision asked for later does nothing: a cancelled order is not set printed.
  log.clear();
  DispatchCycle later(source, settings);
  later.setPrinter(printer);
  later.setJournal(journal);
  later.setOrigin(QStringLiteral("loja"), QStringLiteral("db:3306"));
  later.requestMarkWithoutPrinting(QStringLiteral("1"), QStringLiteral("1001"));
  later.run([this](const QString& l) { log << l; }, 80);
  EXPECT_EQ(logged(QStringLiteral("Pedido 1001 não aguarda uma decisão: nada foi feito")), 1)
      << logText().toStdString();
  EXPECT_FALSE(source.isMarked(1));
}

// A spooler that keeps no job history forgets each job once it ends: its end comes from the
// events, and counts only when the event is of this copy's job (title and printer).
TEST_F(DispatchCycleTest, OutcomeOfAForgottenJobComesFromTheEventsWhenItIsOurs) {
  struct Case {
    const char* name;
    JobState state;
    QString title;  // empty: the copy's own
    QString printer;
    QStringList reasons;
    size_t jobs;
    bool marked;
  };
  const Case cases[] = {
      {"completed", JobState::Completed, {}, QStringLiteral("A"), {}, 1, true},
      {"completed, reached no queue", JobState::Completed, {}, {}, {}, 1, true},
      {"another queue's job", JobState::Completed, {}, QStringLiteral("B"), {}, 2, false},
      {"another document",
       JobState::Completed,
       QStringLiteral("Outro documento"),
       QStringLiteral("A"),
       {},
       2,
       false},
      {"cancelled by a person",
       JobState::Cancelled,
       {},
       QStringLiteral("A"),
       {QStringLiteral("job-canceled-by-operator")},
       1,
       false},
  };
  int id = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    printer.jobs.clear();
    source.add(++id, kOrderData);
    for (int i = 0; i < 4; ++i) {
      printer.newJobState = JobState::Pending;
      run();
      // Each job ends and is forgotten; only its event is left.
      for (auto& job : printer.jobs) {
        if (job.state == JobState::Unknown) continue;
        job.state = JobState::Unknown;
        printer.outcomes[job.id] =
            JobOutcome{job.id, c.state, c.title.isEmpty() ? job.title : c.title, c.printer, c.reasons, {}};
      }
    }
    EXPECT_EQ(printer.jobs.size(), c.jobs);
    EXPECT_EQ(source.isMarked(id), c.marked);
    source.waiting.clear();
    printer.outcomes.clear();
  }
}

// A journal started by this run (new, set aside, in memory) knows nothing of the jobs an earlier
// run left in CUPS: a copy is looked for by its title first, and a job still on its way is taken
// as its own. A finished job of that title may be an older order's and is not.
TEST_F(DispatchCycleTest, FreshJournalTakesAJobStillWaitingInsteadOfPrintingAgain) {
  struct Case {
    const char* name;
    bool freshJournal;
    JobState leftInCups;
    size_t newJobs;
  };
  const Case cases[] = {
      {"fresh journal, job waiting", true, JobState::Pending, 0},
      {"fresh journal, job finished long ago", true, JobState::Completed, 1},
      {"journal of an earlier run", false, JobState::Pending, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testsupport::ScopedWorkDir caseDir;
    const QString file = caseDir.filePath(QStringLiteral("journal.sdb"));
    if (!c.freshJournal) PrintJournal(file, QByteArrayLiteral("chave"));  // left by an earlier run
    PrintJournal caseJournal(c.freshJournal ? QString::fromLatin1(PrintJournal::kInMemory) : file,
                             QByteArrayLiteral("chave"));
    ASSERT_EQ(caseJournal.isFresh(), c.freshJournal);
    cycle.setJournal(caseJournal);
    source = FakeOrderSource();
    source.categories.addCategory(QStringLiteral("c1"), QStringLiteral("Pizzas"));
    source.add(1, kOrderData);
    printer.jobs.clear();
    testsupport::RecordingPrinter::Job left;
    left.id = 500;
    left.printer = QStringLiteral("A");
    left.title = QStringLiteral("Impresso pedido 1 impressora 1 via 1");
    left.state = c.leftInCups;
    printer.jobs.push_back(left);

    printer.newJobState = JobState::Pending;
    run();
    EXPECT_EQ(printer.jobs.size(), 1 + c.newJobs);
    EXPECT_FALSE(source.isMarked(1));
    printer.setAll(JobState::Completed);
    run();
    run();
    EXPECT_EQ(printer.jobs.size(), 1 + c.newJobs);
    EXPECT_TRUE(source.isMarked(1));
    cycle.setJournal(journal);
  }
}

// The slot is moved off a stopped printer while its job waits there: the wait names the job's
// printer; then that job is cancelled and the copy goes to the slot's new printer, said once. A
// job already printing is left to finish.
TEST_F(DispatchCycleTest, CopyWaitingOnAPrinterTheSlotLeftGoesToItsNewPrinter) {
  for (const JobState waiting : {JobState::Pending, JobState::Processing}) {
    SCOPED_TRACE(jobStateName(waiting).toStdString());
    const int id = waiting == JobState::Pending ? 1 : 2;
    const QString code = QString::number(1000 + id);
    settings.printer(PrinterSlot::First).printer = QStringLiteral("A");
    printer.jobs.clear();
    log.clear();
    printer.printerStateValue = PrinterState::Stopped;
    printer.newJobState = waiting;
    source.add(id, kOrderData);
    run();
    EXPECT_EQ(logged(QStringLiteral("Pedido %1 aguardando a impressora A").arg(code)), 1)
        << logText().toStdString();

    settings.printer(PrinterSlot::First).printer = QStringLiteral("B");
    printer.printerStateValue = PrinterState::Idle;
    printer.newJobState = JobState::Completed;
    run();
    run();
    const bool moved = waiting == JobState::Pending;
    ASSERT_EQ(printer.jobs.size(), moved ? 2u : 1u);
    EXPECT_EQ(printer.jobs[0].state, moved ? JobState::Cancelled : JobState::Processing);
    EXPECT_EQ(source.isMarked(id), moved);
    EXPECT_EQ(logged(QStringLiteral("Pedido %1 aguardando a impressora B").arg(code)), 0);
    if (moved) {
      EXPECT_EQ(printer.jobs[1].printer, QStringLiteral("B"));
      EXPECT_EQ(logged(QStringLiteral(
                           "Pedido %1: trabalho 1 da impressora A cancelado; enviado para a impressora B")
                           .arg(code)),
                1)
          << logText().toStdString();
    }
    source.waiting.clear();
  }
}

// A job number is the spooler's own: a copy sent to another spooler than the one in use now is
// not asked about there (its number may be another document's); its outcome is unknown.
TEST_F(DispatchCycleTest, JobOfAnotherSpoolerIsNotTakenForTheCopys) {
  printer.serverName = QStringLiteral("cups-a:631");
  printer.newJobState = JobState::Pending;
  source.add(1, kOrderData);
  run();
  printer.serverName = QStringLiteral("cups-b:631");
  printer.setAll(JobState::Completed);
  printer.newJobState = JobState::Completed;
  run();
  EXPECT_EQ(printer.jobs.size(), 2u);
  EXPECT_TRUE(source.isMarked(1));
  EXPECT_EQ(journal.copies(QStringLiteral("1")).at(0).server, QStringLiteral("cups-b:631"));
}

// A refused or lost submission is tried again at later cycles; what already went out is not.
TEST_F(DispatchCycleTest, FailedSubmissionIsRetriedWithoutPrintingWhatWentOut) {
  struct Case {
    const char* name;
    std::function<void(PrintSettings&)> configure;
    std::function<void(const QString& printer, const QString& title)> fail;  // while failing
    QStringList titlesWhileFailing;
    bool markedWhileFailing;
    QStringList titlesAfter;
  };
  const auto refuse = [](const char* message) { throw Error(QString::fromUtf8(message)); };
  const Case cases[] = {
      {"one slot off, the other printed once",
       [](PrintSettings& s) {
         s.printer(PrinterSlot::Second).printer = QStringLiteral("B");
         s.printer(PrinterSlot::Second).copies = 2;
       },
       [&](const QString& queue, const QString&) {
         if (queue == QStringLiteral("B")) refuse("impressora desligada");
       },
       {QStringLiteral("Impresso pedido 1 impressora 1 via 1")},
       false,
       {QStringLiteral("Impresso pedido 1 impressora 1 via 1"),
        QStringLiteral("Impresso pedido 1 impressora 2 via 1"),
        QStringLiteral("Impresso pedido 1 impressora 2 via 2")}},
      {"a copy failing mid-way, only the missing ones later",
       [](PrintSettings& s) { s.printer(PrinterSlot::First).copies = 3; },
       [&](const QString&, const QString& title) {
         if (title.endsWith(QStringLiteral("via 2"))) refuse("sem papel");
       },
       {QStringLiteral("Impresso pedido 1 impressora 1 via 1")},
       false,
       {QStringLiteral("Impresso pedido 1 impressora 1 via 1"),
        QStringLiteral("Impresso pedido 1 impressora 1 via 2"),
        QStringLiteral("Impresso pedido 1 impressora 1 via 3")}},
      {"a lost answer, the job found by its title",
       [](PrintSettings&) {},
       [](const QString&, const QString&) { throw UncertainSubmitError(QStringLiteral("a conexão caiu")); },
       {QStringLiteral("Impresso pedido 1 impressora 1 via 1")},
       true,  // found at the next cycle
       {QStringLiteral("Impresso pedido 1 impressora 1 via 1")}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testsupport::ScopedWorkDir caseDir;
    PrintJournal caseJournal(caseDir.filePath(QStringLiteral("journal.sdb")), QByteArrayLiteral("chave"));
    PrintSettings caseSettings = settings;
    c.configure(caseSettings);
    FakeOrderSource caseSource;
    caseSource.categories.addCategory(QStringLiteral("c1"), QStringLiteral("Pizzas"));
    DispatchCycle caseCycle(caseSource, caseSettings);
    testsupport::RecordingPrinter casePrinter;
    caseCycle.setPrinter(casePrinter);
    caseCycle.setJournal(caseJournal);
    QStringList caseLog;
    const auto runCase = [&] { caseCycle.run([&](const QString& line) { caseLog << line; }, 80); };
    caseSource.add(1, kOrderData);

    casePrinter.beforeSubmit = c.fail;
    for (int i = 0; i < 3; ++i) runCase();
    QStringList seen;
    for (const auto& job : casePrinter.jobs) seen << job.title;
    EXPECT_EQ(seen, c.titlesWhileFailing);
    EXPECT_EQ(caseSource.isMarked(1), c.markedWhileFailing);

    casePrinter.beforeSubmit = {};
    runCase();
    seen.clear();
    for (const auto& job : casePrinter.jobs) seen << job.title;
    EXPECT_EQ(seen, c.titlesAfter);
    EXPECT_TRUE(caseSource.isMarked(1));
    EXPECT_EQ(caseLog.filter(QStringLiteral(" - Maria WhatsApp: 987")).size(), 1)
        << caseLog.join(u'\n').toStdString();
    EXPECT_EQ(caseLog.filter(QStringLiteral("Pedido 1001 não impresso: ")).size(), 1)
        << caseLog.join(u'\n').toStdString();
    EXPECT_EQ(caseLog.filter(QStringLiteral("Pedido 1001 impresso após falha anterior")).size(), 1);
  }
}

// The receipts are out: a refused marking is tried again at each cycle without printing or showing
// them again, said once, and its eventual marking is said too; the other orders go on.
TEST_F(DispatchCycleTest, RefusedMarkingIsRetriedWithoutPrintingAgain) {
  for (const bool direct : {true, false}) {
    SCOPED_TRACE(direct ? "direct" : "preview");
    settings.printDirectly = direct;
    settings.receiveAutomatically = direct;
    source = FakeOrderSource();
    source.categories.addCategory(QStringLiteral("c1"), QStringLiteral("Pizzas"));
    printer.jobs.clear();
    printer.previews.clear();
    log.clear();
    const int refused = direct ? 1 : 11;
    source.add(refused, kOrderData);
    source.add(refused + 1, kOrderData);
    source.beforeMark = [&](const QString& id) {
      if (id == QString::number(refused))
        throw FakeOrderSource::refusedStatement(QStringLiteral("marcação recusada"));
    };
    run();
    run();
    EXPECT_FALSE(source.isMarked(refused));
    EXPECT_TRUE(source.isMarked(refused + 1));
    EXPECT_EQ(source.marked.value(QString::number(refused + 1)), direct);  // accepted as set
    const QString code = QString::number(1000 + refused);
    EXPECT_EQ(
        logged(QStringLiteral("Pedido %1 impresso, mas não foi marcado como impresso: marcação recusada; "
                              "nova tentativa a cada ciclo")
                   .arg(code)),
        1)
        << logText().toStdString();

    source.beforeMark = {};
    run();
    EXPECT_TRUE(source.isMarked(refused));
    EXPECT_EQ(logged(QStringLiteral("Pedido %1 marcado como impresso").arg(code)), 1);
    EXPECT_EQ(logged(QStringLiteral(" - Maria WhatsApp: ")), 2);  // one line per order
    EXPECT_EQ(printer.jobs.size(), direct ? 2u : 0u);
    EXPECT_EQ(printer.previews.size(), direct ? 0u : 2u);
  }
}

// One order's failure is logged once, leaves the order unmarked and the others printed; once the
// cause is gone it prints.
TEST_F(DispatchCycleTest, FailingOrderIsReportedOnceAndTheOthersGoOn) {
  struct Case {
    const char* name;
    QString data;
    std::function<void(FakeOrderSource&)> fail;
    QString line;
  };
  const QString bia = kBiaWithAdditional;
  const Case cases[] = {
      {"order data not an object",
       QStringLiteral("[1,2]"),
       {},
       QStringLiteral("dados do pedido ilegíveis (The input value is not a valid Object)")},
      {"lookup refused", bia,
       [](FakeOrderSource& s) {
         s.beforeLookup = [](const QString& id) {
           if (id == QStringLiteral("ac2"))
             throw FakeOrderSource::refusedStatement(QStringLiteral("consulta recusada"));
         };
       },
       QStringLiteral("consulta recusada")},
      {"receipt statement refused", bia,
       [](FakeOrderSource& s) {
         s.beforeStatement = [](const QString& text) {
           if (text.contains(QStringLiteral("Bia")))
             throw FakeOrderSource::refusedStatement(QStringLiteral("texto recusado"));
         };
       },
       QStringLiteral("texto recusado")},
  };
  int id = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    source = FakeOrderSource();
    source.categories.addCategory(QStringLiteral("c1"), QStringLiteral("Pizzas"));
    printer.jobs.clear();
    log.clear();
    const int good1 = ++id, bad = ++id, good2 = ++id;
    source.add(good1, kOrderData);
    source.add(bad, c.data);
    source.add(good2, kOrderData);
    if (c.fail) c.fail(source);
    run();
    run();
    EXPECT_TRUE(source.isMarked(good1));
    EXPECT_TRUE(source.isMarked(good2));
    EXPECT_FALSE(source.isMarked(bad));
    EXPECT_EQ(printer.jobs.size(), 2u);
    const QStringList failures = log.filter(QStringLiteral("não impresso"));
    ASSERT_EQ(failures.size(), 1) << logText().toStdString();
    EXPECT_EQ(failures[0],
              QStringLiteral("12-01-25 14:30:05 - Pedido %1 não impresso: %2").arg(1000 + bad).arg(c.line));
    if (!c.fail) continue;
    source = FakeOrderSource();  // the cause is gone; the same order is still waiting
    source.add(bad, c.data);
    run();
    EXPECT_TRUE(source.isMarked(bad));
    EXPECT_EQ(logged(QStringLiteral("Pedido %1 impresso após falha anterior").arg(1000 + bad)), 1);
  }
}

// A lost connection ends the cycle, said once with the step that lost it; when it is back, every
// order prints once and is marked.
TEST_F(DispatchCycleTest, LostConnectionEndsTheCycleNamingItsStep) {
  struct Case {
    const char* step;
    std::function<void(FakeOrderSource&, bool& down)> arm;
    QString line;
    size_t jobsWhileDown;
  };
  const auto lost = [] { throw FakeOrderSource::lostConnection(); };
  const Case cases[] = {
      {"fetch",
       [&](FakeOrderSource& s, bool& down) {
         s.beforeFetch = [&, lost] {
           if (down) lost();
         };
       },
       QStringLiteral("Falha ao buscar os pedidos: "), 0},
      {"lookup",
       [&](FakeOrderSource& s, bool& down) {
         s.beforeLookup = [&, lost](const QString&) {
           if (down) lost();
         };
       },
       QStringLiteral("Falha ao consultar as categorias do pedido 1001: "), 0},
      {"receipt statement",
       [&](FakeOrderSource& s, bool& down) {
         s.beforeStatement = [&, lost](const QString&) {
           if (down) lost();
         };
       },
       QStringLiteral("Falha ao executar o comando do comprovante do pedido 1001: "), 0},
      {"marking",
       [&](FakeOrderSource& s, bool& down) {
         s.beforeMark = [&, lost](const QString&) {
           if (down) lost();
         };
       },
       QStringLiteral("Falha ao marcar o pedido 1001 como impresso: "), 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.step);
    testsupport::ScopedWorkDir caseDir;
    PrintJournal caseJournal(caseDir.filePath(QStringLiteral("journal.sdb")), QByteArrayLiteral("chave"));
    cycle.setJournal(caseJournal);
    source = FakeOrderSource();
    source.categories.addCategory(QStringLiteral("c1"), QStringLiteral("Pizzas"));
    printer.jobs.clear();
    log.clear();
    source.add(1, kBiaWithAdditional);
    source.add(2, kBiaWithAdditional);
    bool down = true;
    c.arm(source, down);
    runFailing();
    runFailing();
    const QStringList failures = log.filter(QStringLiteral("Falha ao"));
    ASSERT_EQ(failures.size(), 1) << logText().toStdString();
    EXPECT_TRUE(failures[0].startsWith(QStringLiteral("12-01-25 14:30:05 - ") + c.line))
        << failures[0].toStdString();
    EXPECT_EQ(printer.jobs.size(), c.jobsWhileDown);
    EXPECT_FALSE(source.isMarked(1));

    down = false;
    run();
    EXPECT_TRUE(source.isMarked(1));
    EXPECT_TRUE(source.isMarked(2));
    EXPECT_EQ(printer.jobs.size(), 2u);
    EXPECT_TRUE(log.filter(QStringLiteral("não impresso")).isEmpty()) << logText().toStdString();
    cycle.setJournal(journal);
  }
}

// The template's receipt goes through the receipt statement with its bold markup converted; the
// ESC/POS bytes are made from the receipt itself, without the statement. The store's product name
// has asterisk markup; the customer's note is text either way.
TEST_F(DispatchCycleTest, ReceiptStatementCarriesTheTextTheTemplatePrints) {
  const QString starredProduct =
      QString(kOrderData).replace(QStringLiteral("\"Pizza\""), QStringLiteral("\"*Promo* Pizza\""));
  for (const bool escPos : {false, true}) {
    SCOPED_TRACE(escPos ? "ESC/POS" : "template");
    settings.printer(PrinterSlot::First).escPos = escPos;
    source.statementTexts.clear();
    printer.jobs.clear();
    const int id = escPos ? 2 : 1;
    source.add(id, starredProduct);
    run();
    ASSERT_EQ(printer.jobs.size(), 1u);
    const QString printed = printer.jobs[0].receipt;
    EXPECT_EQ(printed.contains(QStringLiteral("<b><b>Promo</b> Pizza</b>")), !escPos)
        << printed.toStdString();
    EXPECT_EQ(printed.contains(QStringLiteral("<b>*Promo* Pizza</b>")), escPos) << printed.toStdString();
    EXPECT_TRUE(printed.contains(literalText(u"*sem* cebola"))) << printed.toStdString();
    EXPECT_EQ(source.statementTexts, escPos ? QStringList() : QStringList{printed});
    EXPECT_TRUE(source.isMarked(id));
  }
}

}  // namespace
