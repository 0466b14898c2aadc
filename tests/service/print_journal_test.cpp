// The print journal on real SQLCipher files in a temporary working directory. Most checks close
// and reopen the file between steps, so that what they see is what a restarted service would see.
#include "service/print_journal.h"

#include <build_config.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "common/error.h"
#include "db/sqlite_database.h"
#include "support/file_bytes.h"
#include "support/temp_env.h"

namespace impresso {
namespace {

// Every journal in these tests is opened with the key the build provides. The "other key" case
// below differs from it only in the password.
const QByteArray kKey(build::kDbPassword);
const QString kOrder = QStringLiteral("A-1001");

using testsupport::readBytes;
using testsupport::writeBytes;

// Returns only the permission bits, so file type and the setuid, setgid and sticky bits never
// affect a comparison with 0600. A failed stat gives 0, so a missing file can never pass as
// private.
unsigned fileMode(const QString& path) {
  struct stat st {};
  if (::stat(QFile::encodeName(path).constData(), &st) != 0) return 0;
  return st.st_mode & 0777;
}

// Each test gets its own scoped working directory and a clock it controls. The journal reads the
// time only through the lambda given at opening.
class PrintJournalTest : public ::testing::Test {
 protected:
  QString path() const { return m_dir.filePath(QString::fromLatin1(PrintJournal::kFileName)); }
  // The lambda reads m_now each time it is called, not once at opening. Changing m_now between
  // journal calls therefore moves the times the journal stamps, and tests compare those stamps for
  // exact equality.
  std::unique_ptr<PrintJournal> openJournal() {
    return std::make_unique<PrintJournal>(path(), kKey, [this] { return m_now; });
  }
  // Linear search over the order's copies by slot and copy number. A missing copy is a non-fatal
  // failure that returns a default JournalCopy, so the test goes on and the later field checks
  // fail visibly.
  JournalCopy copyOf(PrintJournal& j, PrinterSlot slot, int copy, const QString& order = kOrder) {
    for (const JournalCopy& c : j.copies(order))
      if (c.slot == slot && c.copy == copy) return c;
    ADD_FAILURE() << "no copy " << int(slot) << "/" << copy;
    return JournalCopy();
  }
  // The folder's files, without the write-ahead log SQLite keeps beside an open journal.
  QStringList folder() const {
    // Sorted by name, so set-aside tests can compare the folder against an exact list.
    QStringList files = QDir(m_dir.path()).entryList(QDir::Files, QDir::Name);
    // The companions come and go with open connections. Dropping them keeps the listing to the
    // files that last.
    files.removeIf([](const QString& f) { return f.endsWith(u"-wal") || f.endsWith(u"-shm"); });
    return files;
  }

  testsupport::ScopedWorkDir m_dir;
  // A fixed UTC start makes every stamp deterministic. Tests move it by whole seconds.
  QDateTime m_now = QDateTime(QDate(2024, 3, 1), QTime(12, 0), Qt::UTC);
};

// Each action maps to exactly one journal call in the switch below. Plan counts as applied when it
// adds at least one copy.
enum class Action { Submit, Complete, Fail, Plan };
enum class When { Never, Before, Now };  // a time: unset, set while reaching the start state, by the action

// A full table of 4 states by 4 actions on copy 1 of the first slot. Each row gives whether the
// call reports success, the resulting state and job id, and where the submitted and finished times
// come from. Example: Failed with Submit applies, the job becomes 42, submitted moves to the later
// time and finished is cleared again.
TEST_F(PrintJournalTest, EveryStateTakesExactlyItsTransitionsAndKeepsThemAcrossReopening) {
  using S = JournalState;
  const struct Case {
    S from;
    Action action;
    bool applies;
    S to;
    qint64 job;
    When submitted;
    When finished;
  } cases[] = {
      {S::ToSubmit, Action::Submit, true, S::Submitted, 42, When::Now, When::Never},
      {S::ToSubmit, Action::Complete, false, S::ToSubmit, 0, When::Never, When::Never},
      {S::ToSubmit, Action::Fail, true, S::Failed, 0, When::Never, When::Now},
      {S::ToSubmit, Action::Plan, false, S::ToSubmit, 0, When::Never, When::Never},
      {S::Submitted, Action::Submit, false, S::Submitted, 7, When::Before, When::Never},
      {S::Submitted, Action::Complete, true, S::Completed, 7, When::Before, When::Now},
      {S::Submitted, Action::Fail, true, S::Failed, 7, When::Before, When::Now},
      {S::Submitted, Action::Plan, false, S::Submitted, 7, When::Before, When::Never},
      {S::Completed, Action::Submit, false, S::Completed, 7, When::Before, When::Before},
      {S::Completed, Action::Complete, false, S::Completed, 7, When::Before, When::Before},
      {S::Completed, Action::Fail, false, S::Completed, 7, When::Before, When::Before},
      {S::Completed, Action::Plan, false, S::Completed, 7, When::Before, When::Before},
      {S::Failed, Action::Submit, true, S::Submitted, 42, When::Now, When::Never},
      {S::Failed, Action::Complete, false, S::Failed, 7, When::Before, When::Before},
      {S::Failed, Action::Fail, false, S::Failed, 7, When::Before, When::Before},
      {S::Failed, Action::Plan, true, S::ToSubmit, 0, When::Never, When::Never},
  };
  // Setup and action happen 90 seconds apart, so each stored time shows whether it was written
  // while reaching the start state or by the action.
  const QDateTime before = m_now;
  const QDateTime later = m_now.addSecs(90);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "from " << int(c.from) << " action " << int(c.action));
    // Every row starts from a new file, so no row sees another row's copies.
    QFile::remove(path());
    m_now = before;
    {
      // The start state is built in its own scope and the journal closed, so the action works on a
      // reopened file.
      auto j = openJournal();
      // Copy 2 and the second slot are bystanders: nothing may touch them.
      j->plan(kOrder, PrinterSlot::First, 2, QStringLiteral("via 1"));
      j->plan(kOrder, PrinterSlot::Second, 1, QStringLiteral("via 2"));
      // Every start state but ToSubmit passes through Submitted with job 7. That is why Completed
      // and Failed rows expect job 7 and a submitted time of Before.
      if (c.from != S::ToSubmit) {
        ASSERT_TRUE(j->markSubmitted(kOrder, PrinterSlot::First, 1, 7));
      }
      if (c.from == S::Completed) {
        ASSERT_TRUE(j->markCompleted(kOrder, PrinterSlot::First, 1));
      }
      if (c.from == S::Failed) {
        ASSERT_TRUE(j->markFailed(kOrder, PrinterSlot::First, 1));
      }
    }
    // Anything the action stamps now carries the later time.
    m_now = later;
    {
      auto j = openJournal();
      bool applied = false;
      switch (c.action) {
        case Action::Submit:
          applied = j->markSubmitted(kOrder, PrinterSlot::First, 1, 42);
          break;
        case Action::Complete:
          applied = j->markCompleted(kOrder, PrinterSlot::First, 1);
          break;
        case Action::Fail:
          applied = j->markFailed(kOrder, PrinterSlot::First, 1);
          break;
        case Action::Plan:
          // Copies 1 and 2 are already planned here, so Plan only adds something when the journal
          // replans a failed copy. The Failed row expects this to reset it to ToSubmit with job 0
          // and no times.
          applied = j->plan(kOrder, PrinterSlot::First, 2, QStringLiteral("recomposto")) > 0;
          break;
      }
      EXPECT_EQ(applied, c.applies);
    }
    // A third opening checks what was kept on disk, not what the object held in memory.
    auto j = openJournal();
    const JournalCopy copy = copyOf(*j, PrinterSlot::First, 1);
    EXPECT_EQ(copy.state, c.to);
    EXPECT_EQ(copy.jobId, c.job);
    // No transition changes the receipt or the creation time, not even replanning with a different
    // receipt text.
    EXPECT_EQ(copy.receipt, QStringLiteral("via 1"));
    EXPECT_EQ(copy.created, before);
    auto at = [&](When w) { return w == When::Never ? QDateTime() : w == When::Before ? before : later; };
    EXPECT_EQ(copy.submitted, at(c.submitted));
    EXPECT_EQ(copy.finished, at(c.finished));
    // Copy 2 of the first slot and copy 1 of the second must still be untouched after every row.
    for (const auto& [slot, n] : {std::pair{PrinterSlot::First, 2}, std::pair{PrinterSlot::Second, 1}}) {
      const JournalCopy other = copyOf(*j, slot, n);
      EXPECT_EQ(other.state, S::ToSubmit);
      EXPECT_EQ(other.jobId, 0);
      EXPECT_FALSE(other.finished.isValid());
    }
  }
}

// Every way of naming a copy that was never planned returns false without throwing: another order,
// the Totem slot, copy 2 and copy 0.
TEST_F(PrintJournalTest, ChangesToUnknownCopiesOrWithoutJobIdChangeNothing) {
  auto j = openJournal();
  j->plan(kOrder, PrinterSlot::First, 1, QStringLiteral("via"));
  EXPECT_FALSE(j->markSubmitted(QStringLiteral("outro"), PrinterSlot::First, 1, 5));
  EXPECT_FALSE(j->markSubmitted(kOrder, PrinterSlot::Totem, 1, 5));
  EXPECT_FALSE(j->markSubmitted(kOrder, PrinterSlot::First, 2, 5));
  EXPECT_FALSE(j->markFailed(kOrder, PrinterSlot::First, 0));
  // Only a job id of 0 throws, and the copy stays ToSubmit afterwards.
  EXPECT_THROW(j->markSubmitted(kOrder, PrinterSlot::First, 1, 0), Error);
  EXPECT_EQ(copyOf(*j, PrinterSlot::First, 1).state, JournalState::ToSubmit);
  EXPECT_TRUE(j->copies(QStringLiteral("outro")).empty());
}

// plan returns how many copies it added. The first call adds 2, repeating adds 0, asking for 3
// adds only copy 3, and asking for 1 adds nothing.
TEST_F(PrintJournalTest, PlanAddsOnlyMissingCopiesAndKeepsOrderIdsAsText) {
  auto j = openJournal();
  EXPECT_EQ(j->plan(QStringLiteral("00123"), PrinterSlot::First, 2, QStringLiteral("a")), 2);
  EXPECT_EQ(j->plan(QStringLiteral("00123"), PrinterSlot::First, 2, QStringLiteral("b")), 0);
  EXPECT_EQ(j->plan(QStringLiteral("00123"), PrinterSlot::First, 3, QStringLiteral("c")), 1);
  // Fewer copies later leaves the ones already planned in place.
  EXPECT_EQ(j->plan(QStringLiteral("00123"), PrinterSlot::First, 1, QStringLiteral("d")), 0);
  EXPECT_EQ(j->plan(QStringLiteral("00123"), PrinterSlot::Totem, 1, QStringLiteral("t")), 1);
  // "00123" and "123" are separate entries, so ids are compared as text and not as numbers.
  EXPECT_EQ(j->plan(QStringLiteral("123"), PrinterSlot::First, 1, QStringLiteral("x")), 1);
  // Zero copies adds nothing and, as checked below, creates no order entry either.
  EXPECT_EQ(j->plan(QStringLiteral("sem cópias"), PrinterSlot::First, 0, QStringLiteral("x")), 0);

  QStringList seen;
  // Each copy is written as order/slot/copy/receipt. The expected list shows the first slot as 0
  // and the Totem slot as 2.
  for (const JournalCopy& c : j->copies(QStringLiteral("00123")))
    seen << QStringLiteral("%1/%2/%3/%4").arg(c.orderId).arg(int(c.slot)).arg(c.copy).arg(c.receipt);
  // Every copy of a slot prints the receipt planned first.
  EXPECT_EQ(seen, (QStringList{"00123/0/1/a", "00123/0/2/a", "00123/0/3/a", "00123/2/1/t"}));
  EXPECT_EQ(j->copies(QStringLiteral("123")).size(), 1u);
  EXPECT_FALSE(j->order(QStringLiteral("sem cópias")).has_value());
}

// A journal written by the release before orders were told apart keeps working: its columns are
// added, its copies stay, and its entry is taken over by the first order that claims that id.
TEST_F(PrintJournalTest, EarlierJournalIsUpgradedAndItsEntriesTakenOverByTheirOrder) {
  {
    // Hand-built schema version 1: order ids without origin, and no code, order creation,
    // attempts, printer or title columns. Its one copy is state 2 with job 33, and the order has a
    // completion time but no mark.
    SqliteDatabase old(path(), kKey, SqliteDatabase::Mode::OpenOrCreate);
    old.exec(QStringLiteral(
        "CREATE TABLE orders ( order_id TEXT NOT NULL PRIMARY KEY, created_at INTEGER NOT NULL, "
        "completed_at INTEGER, marked_at INTEGER ); "
        "CREATE TABLE receipts ( order_id TEXT NOT NULL, slot INTEGER NOT NULL, receipt TEXT NOT NULL, "
        "PRIMARY KEY (order_id, slot) ) WITHOUT ROWID; "
        "CREATE TABLE copies ( order_id TEXT NOT NULL, slot INTEGER NOT NULL, copy INTEGER NOT NULL, "
        "job_id INTEGER NOT NULL DEFAULT 0, state INTEGER NOT NULL DEFAULT 0, "
        "created_at INTEGER NOT NULL, submitted_at INTEGER, finished_at INTEGER, "
        "PRIMARY KEY (order_id, slot, copy) ) WITHOUT ROWID; "
        "INSERT INTO orders VALUES ('5', 1, 1, NULL); INSERT INTO receipts VALUES ('5', 0, 'via');"
        "INSERT INTO copies VALUES ('5', 0, 1, 33, 2, 1, 1, 1); PRAGMA user_version = 1;"));
  }
  auto j = openJournal();
  // Of its four fields, the tests use origin, code and created by name.
  const OrderIdentity identity{QStringLiteral("loja#7"), QStringLiteral("1005"), QStringLiteral("2025-01-12"),
                               QStringLiteral("db:3306")};
  // The key combines origin and order id. The upgraded bare entry "5" is taken over under this
  // key, after which nothing is left under "5" itself.
  const QString key = PrintJournal::entryKey(identity.origin, QStringLiteral("5"));
  EXPECT_EQ(j->recognise(key, QStringLiteral("5"), identity), PrintJournal::Match::Same);
  const std::vector<JournalCopy> copies = j->copies(key);
  ASSERT_EQ(copies.size(), 1u);
  EXPECT_EQ(copies[0].state, JournalState::Completed);  // completed, not marked: marked without printing
  EXPECT_EQ(copies[0].jobId, 33);
  EXPECT_EQ(copies[0].receipt, QStringLiteral("via"));
  EXPECT_TRUE(j->copies(QStringLiteral("5")).empty());

  // From now on the entry is that order's: another code or date under the id is another order.
  j.reset();
  j = openJournal();
  EXPECT_EQ(j->recognise(key, QStringLiteral("5"), identity), PrintJournal::Match::Same);
  // Once claimed, the same key with a different code or a different order date is reported as
  // another order. A key built from another origin is unknown.
  OrderIdentity other = identity;
  other.code = QStringLiteral("2005");
  EXPECT_EQ(j->recognise(key, QStringLiteral("5"), other), PrintJournal::Match::Other);
  other = identity;
  other.created = QStringLiteral("2025-02-01");
  EXPECT_EQ(j->recognise(key, QStringLiteral("5"), other), PrintJournal::Match::Other);
  EXPECT_EQ(j->recognise(PrintJournal::entryKey(QStringLiteral("outra#7"), QStringLiteral("5")),
                         QStringLiteral("5"), identity),
            PrintJournal::Match::Unknown);

  // Started again, the copy is to submit with its old job as the floor for the lookup by title.
  j->restart(key, other);
  const JournalCopy again = j->copies(key).at(0);
  EXPECT_EQ(again.state, JournalState::ToSubmit);
  EXPECT_EQ(again.jobId, 33);
  EXPECT_EQ(again.attempts, 0);
  EXPECT_TRUE(again.receipt.isEmpty());
  EXPECT_FALSE(j->order(key)->marked.isValid());
  EXPECT_EQ(j->recognise(key, QStringLiteral("5"), other), PrintJournal::Match::Same);
}

// A journal that named its entries after the server's address ("host:port/database#store/id")
// is carried over: each entry takes the name without the address, which stays recorded, so an
// order reached through another address is the same order with its copies and jobs.
TEST_F(PrintJournalTest, EntriesNamedAfterTheServerAddressAreCarriedOverWithoutIt) {
  {
    // Hand-built schema version 2, where entry names begin with the server address. There are two
    // address-prefixed entries for the same order: only the first has a receipt and a copy. A
    // third entry already has no address.
    SqliteDatabase old(path(), kKey, SqliteDatabase::Mode::OpenOrCreate);
    old.exec(QStringLiteral(
        "CREATE TABLE orders ( order_id TEXT NOT NULL PRIMARY KEY, created_at INTEGER NOT NULL, "
        "completed_at INTEGER, marked_at INTEGER, code TEXT NOT NULL DEFAULT '', "
        "order_created TEXT NOT NULL DEFAULT '' ); "
        "CREATE TABLE receipts ( order_id TEXT NOT NULL, slot INTEGER NOT NULL, receipt TEXT NOT NULL, "
        "PRIMARY KEY (order_id, slot) ) WITHOUT ROWID; "
        "CREATE TABLE copies ( order_id TEXT NOT NULL, slot INTEGER NOT NULL, copy INTEGER NOT NULL, "
        "job_id INTEGER NOT NULL DEFAULT 0, state INTEGER NOT NULL DEFAULT 0, "
        "created_at INTEGER NOT NULL, submitted_at INTEGER, finished_at INTEGER, "
        "attempts INTEGER NOT NULL DEFAULT 0, server TEXT NOT NULL DEFAULT '', "
        "printer TEXT NOT NULL DEFAULT '', title TEXT NOT NULL DEFAULT '', "
        "halt_reason TEXT NOT NULL DEFAULT '', PRIMARY KEY (order_id, slot, copy) ) WITHOUT ROWID; "
        "INSERT INTO orders VALUES ('db:3306/loja#7/5', 1, NULL, NULL, '1005', '2025-01-12');"
        "INSERT INTO receipts VALUES ('db:3306/loja#7/5', 0, 'via');"
        "INSERT INTO copies VALUES ('db:3306/loja#7/5', 0, 1, 33, 1, 1, 1, NULL, 1, '', 'A', 't', '');"
        // The same order through a second address: the first entry stays its own.
        "INSERT INTO orders VALUES ('10.0.0.9:3307/loja#7/5', 2, NULL, NULL, '1005', '2025-01-12');"
        "INSERT INTO orders VALUES ('loja#7/6', 3, NULL, NULL, '1006', '2025-01-12');"
        "PRAGMA user_version = 2;"));
  }
  auto j = openJournal();
  const OrderIdentity identity{QStringLiteral("loja#7"), QStringLiteral("1005"), QStringLiteral("2025-01-12"),
                               QStringLiteral("relay:3310")};
  const QString key = PrintJournal::entryKey(identity.origin, QStringLiteral("5"));
  EXPECT_EQ(j->recognise(key, QStringLiteral("5"), identity), PrintJournal::Match::Same);
  const std::vector<JournalCopy> copies = j->copies(key);
  ASSERT_EQ(copies.size(), 1u);
  // State 1 in the old row comes through as Submitted, with its job and receipt kept.
  EXPECT_EQ(copies[0].state, JournalState::Submitted);
  EXPECT_EQ(copies[0].jobId, 33);
  EXPECT_EQ(copies[0].receipt, QStringLiteral("via"));
  // The server recorded is the one from the old entry's name, not the address in the identity used
  // to look it up.
  EXPECT_EQ(j->order(key)->server, QStringLiteral("db:3306"));
  // An entry without an address is kept under its name.
  EXPECT_TRUE(j->order(QStringLiteral("loja#7/6")).has_value());
  EXPECT_TRUE(j->copies(QStringLiteral("db:3306/loja#7/5")).empty());
}

// Submissions are counted as they begin (a refused one is not) and recorded with their printer
// and title; a halted copy stays so until a person resumes it, and planning again does not
// revive it.
TEST_F(PrintJournalTest, HaltedCopyWaitsForAPersonWithItsAttemptsCounted) {
  // Walks one copy through refusal, failure and a halt. beginAttempt counts a submission as it
  // starts, and markRefused takes that count back.
  auto j = openJournal();
  j->plan(kOrder, PrinterSlot::First, 1, QStringLiteral("via"));
  ASSERT_TRUE(j->beginAttempt(kOrder, PrinterSlot::First, 1));
  ASSERT_TRUE(j->markRefused(kOrder, PrinterSlot::First, 1));
  EXPECT_EQ(copyOf(*j, PrinterSlot::First, 1).attempts, 0);
  ASSERT_TRUE(j->beginAttempt(kOrder, PrinterSlot::First, 1));
  ASSERT_TRUE(j->markSubmitted(kOrder, PrinterSlot::First, 1, 4, QStringLiteral("A"), QStringLiteral("t")));
  // beginAttempt is false while a job is on its way, so attempts cannot be counted twice for one
  // submission.
  EXPECT_FALSE(j->beginAttempt(kOrder, PrinterSlot::First, 1));  // on its way: nothing to begin
  ASSERT_TRUE(j->markFailed(kOrder, PrinterSlot::First, 1));
  ASSERT_TRUE(j->beginAttempt(kOrder, PrinterSlot::First, 1));
  ASSERT_TRUE(j->markSubmitted(kOrder, PrinterSlot::First, 1, 5, QStringLiteral("B"), QStringLiteral("t2")));
  ASSERT_TRUE(j->markHalted(kOrder, PrinterSlot::First, 1, QStringLiteral("abortado")));
  // Reopening checks that the attempt count, the last printer and title, and the halt reason were
  // all written to the file.
  j.reset();
  j = openJournal();
  JournalCopy c = copyOf(*j, PrinterSlot::First, 1);
  EXPECT_EQ(c.state, JournalState::Halted);
  EXPECT_EQ(c.attempts, 2);
  EXPECT_EQ(c.printer, QStringLiteral("B"));
  EXPECT_EQ(c.title, QStringLiteral("t2"));
  EXPECT_EQ(c.haltReason, QStringLiteral("abortado"));
  // A halted copy ignores replanning, resubmission and a second halt. Only resume moves it on.
  EXPECT_EQ(j->plan(kOrder, PrinterSlot::First, 1, QStringLiteral("via")), 0);
  EXPECT_FALSE(j->markSubmitted(kOrder, PrinterSlot::First, 1, 6));
  EXPECT_FALSE(j->markHalted(kOrder, PrinterSlot::First, 1, QStringLiteral("de novo")));

  const std::vector<HaltedCopy> halted = j->haltedCopies();
  ASSERT_EQ(halted.size(), 1u);
  EXPECT_EQ(halted[0].entry, kOrder);
  EXPECT_EQ(halted[0].printer, QStringLiteral("B"));
  EXPECT_EQ(halted[0].reason, QStringLiteral("abortado"));

  // resume returns how many copies it moved back to submit. It resets attempts but keeps job 5,
  // and a second call finds nothing.
  EXPECT_EQ(j->resume(kOrder), 1);
  c = copyOf(*j, PrinterSlot::First, 1);
  EXPECT_EQ(c.state, JournalState::ToSubmit);
  EXPECT_EQ(c.attempts, 0);
  EXPECT_EQ(c.jobId, 5);
  EXPECT_EQ(j->resume(kOrder), 0);
  EXPECT_TRUE(j->haltedCopies().empty());
}

// The day's count of marked orders outlives the program: it is read from the file. A halted
// order marked without printing no longer waits for anyone.
TEST_F(PrintJournalTest, MarkedOrdersAreCountedFromATimeAndMarkedOnesNoLongerWait) {
  auto j = openJournal();
  // The cut-off is 60 seconds before the fixture's time, so the marks below fall one second before
  // it and exactly on it.
  const QDateTime midnight = m_now.addSecs(-60);
  for (const QString& order : {QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3")})
    j->plan(order, PrinterSlot::First, 1, QStringLiteral("via"));
  m_now = midnight.addSecs(-1);
  ASSERT_TRUE(j->markOrderPrinted(QStringLiteral("1")));  // yesterday
  m_now = midnight;
  ASSERT_TRUE(j->markOrderPrinted(QStringLiteral("2")));
  // Order 3 is halted before it is marked, so it first appears among the halted copies.
  ASSERT_TRUE(j->markHalted(QStringLiteral("3"), PrinterSlot::First, 1, QStringLiteral("cancelado")));
  EXPECT_EQ(j->haltedCopies().size(), 1u);
  ASSERT_TRUE(j->markOrderPrinted(QStringLiteral("3")));
  j.reset();
  j = openJournal();
  // The count includes an order marked exactly at the cut-off and excludes one marked a second
  // before. Both orders counted were marked at midnight, so one second later counts none.
  EXPECT_EQ(j->markedSince(midnight), 2);
  EXPECT_EQ(j->markedSince(midnight.addSecs(1)), 0);
  EXPECT_TRUE(j->haltedCopies().empty());
}

// recordCompleted takes an order, the slot and copy pairs that completed, and whether to mark the
// order in the same write.
TEST_F(PrintJournalTest, CompletionsAreWrittenWithTheMarkingTheyAllow) {
  auto j = openJournal();
  j->plan(kOrder, PrinterSlot::First, 2, QStringLiteral("via"));
  j->markSubmitted(kOrder, PrinterSlot::First, 1, 11);
  j->markSubmitted(kOrder, PrinterSlot::First, 2, 12);

  // One copy done, the other still in CUPS: nothing complete, nothing marked.
  j->recordCompleted(kOrder, {{PrinterSlot::First, 1}}, false);
  EXPECT_EQ(copyOf(*j, PrinterSlot::First, 1).state, JournalState::Completed);
  EXPECT_EQ(copyOf(*j, PrinterSlot::First, 2).state, JournalState::Submitted);
  EXPECT_FALSE(j->order(kOrder)->completed.isValid());

  // The last one with the marking: both in the same write; a copy not submitted is left alone.
  m_now = m_now.addSecs(60);
  // Copy 1 of the second slot was never planned. It is not created by this call, so the order
  // still has 2 copies, and completion and mark share the later time.
  j->recordCompleted(kOrder, {{PrinterSlot::First, 2}, {PrinterSlot::Second, 1}}, true);
  EXPECT_EQ(copyOf(*j, PrinterSlot::First, 2).state, JournalState::Completed);
  EXPECT_EQ(j->copies(kOrder).size(), 2u);
  EXPECT_TRUE(j->isComplete(kOrder));
  EXPECT_EQ(j->order(kOrder)->completed, m_now);
  EXPECT_EQ(j->order(kOrder)->marked, m_now);

  // A marking with copies left over (a slot since removed from the settings) still counts.
  j->plan(QStringLiteral("outro"), PrinterSlot::Second, 1, QStringLiteral("via"));
  // An empty list with the mark sets the mark, but leaves completion unset because the planned
  // copy of the second slot never completed.
  j->recordCompleted(QStringLiteral("outro"), {}, true);
  EXPECT_FALSE(j->order(QStringLiteral("outro"))->completed.isValid());
  EXPECT_TRUE(j->order(QStringLiteral("outro"))->marked.isValid());
}

TEST_F(PrintJournalTest, OrderIsCompleteOnlyWhenEveryPlannedCopyCompleted) {
  auto j = openJournal();
  // An order with nothing planned is never complete.
  EXPECT_FALSE(j->isComplete(kOrder));
  j->plan(kOrder, PrinterSlot::First, 2, QStringLiteral("via 1"));
  j->plan(kOrder, PrinterSlot::Second, 1, QStringLiteral("via 2"));
  // Each copy is submitted and completed 10 seconds after the last. The order's completion time is
  // that of the last copy, and its creation time stays that of the first plan.
  const QDateTime created = m_now;
  int job = 1;
  // The first slot finishes first: the order still waits for the second.
  for (auto [slot, copy] : {std::pair{PrinterSlot::First, 1}, std::pair{PrinterSlot::First, 2},
                            std::pair{PrinterSlot::Second, 1}}) {
    EXPECT_FALSE(j->isComplete(kOrder));
    EXPECT_FALSE(j->order(kOrder)->completed.isValid());
    m_now = m_now.addSecs(10);
    ASSERT_TRUE(j->markSubmitted(kOrder, slot, copy, job++));
    ASSERT_TRUE(j->markCompleted(kOrder, slot, copy));
  }
  EXPECT_TRUE(j->isComplete(kOrder));
  EXPECT_EQ(j->order(kOrder)->created, created);
  EXPECT_EQ(j->order(kOrder)->completed, m_now);

  // A copy planned afterwards makes the order incomplete again.
  j->plan(kOrder, PrinterSlot::Totem, 1, QStringLiteral("totem"));
  EXPECT_FALSE(j->isComplete(kOrder));
  EXPECT_FALSE(j->order(kOrder)->completed.isValid());
}

// Marking an order with no entry returns false and creates nothing. Once planned, the order can be
// marked.
TEST_F(PrintJournalTest, OrderMarkedPrintedKeepsTheFirstTimeAcrossReopening) {
  {
    auto j = openJournal();
    EXPECT_FALSE(j->markOrderPrinted(kOrder));
    j->plan(kOrder, PrinterSlot::First, 1, QStringLiteral("via"));
    EXPECT_FALSE(j->order(kOrder)->marked.isValid());
    EXPECT_TRUE(j->markOrderPrinted(kOrder));
  }
  const QDateTime marked = m_now;
  // Marking again a minute later after reopening still returns true but keeps the first time.
  m_now = m_now.addSecs(60);
  auto j = openJournal();
  EXPECT_TRUE(j->markOrderPrinted(kOrder));
  EXPECT_EQ(j->order(kOrder)->marked, marked);
}

// The limit is inclusive: exactly seven days old is kept, one second more is deleted. An order
// never marked is kept even though it was created 40 days back.
TEST_F(PrintJournalTest, PruneDeletesOrdersMarkedMoreThanSevenDaysAgoAndCompactsTheFile) {
  const struct {
    const char* order;
    qint64 markedSecsAgo;  // -1: never marked
    bool kept;
  } cases[] = {
      {"seis-dias", 6 * 86400, true},
      {"sete-dias", 7 * 86400, true},
      {"sete-dias-e-um-segundo", 7 * 86400 + 1, false},
      {"trinta-dias", 30 * 86400, false},
      {"nunca-marcado", -1, true},
  };
  const QDateTime now = m_now;
  auto j = openJournal();
  const QString bulky(20000, QLatin1Char('x'));  // several pages per receipt, freed on delete
  for (const auto& c : cases) {
    // The clock is set back so that planning and marking happen that long before now.
    m_now = now.addSecs(c.markedSecsAgo < 0 ? -40 * 86400 : -c.markedSecsAgo);
    j->plan(QString::fromLatin1(c.order), PrinterSlot::First, 2, bulky);
    if (c.markedSecsAgo >= 0) j->markOrderPrinted(QString::fromLatin1(c.order));
  }
  m_now = now;
  // prune returns the number of orders it deleted, with their copies, and finds nothing on a
  // second run.
  EXPECT_EQ(j->prune(), 2);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.order);
    EXPECT_EQ(j->order(QString::fromLatin1(c.order)).has_value(), c.kept);
    EXPECT_EQ(j->copies(QString::fromLatin1(c.order)).size(), c.kept ? 2u : 0u);
  }
  EXPECT_EQ(j->prune(), 0);
  j.reset();
  // With the journal closed, a direct connection sees no free pages, so the space of the deleted
  // receipts was given back to the file.
  SqliteDatabase raw(path(), kKey, SqliteDatabase::Mode::OpenExisting);
  EXPECT_EQ(raw.query(QStringLiteral("PRAGMA freelist_count;"))->integerAt(0), 0);
}

TEST_F(PrintJournalTest, NewJournalIsPrivateVersionedAndEncryptedWithTheSettingsKey) {
  // The umask is restored right after opening, so the file must already exist with its final mode
  // once the constructor returns.
  const mode_t old = ::umask(0);  // the mode must not depend on a strict umask
  auto j = openJournal();
  ::umask(old);
  j->plan(kOrder, PrinterSlot::First, 1, QStringLiteral("Maria, rua das Flores 10"));
  EXPECT_EQ(fileMode(path()), 0600u);
  // The raw file bytes do not contain the planned receipt's text.
  EXPECT_FALSE(readBytes(path()).contains("Maria"));
  j.reset();
  SqliteDatabase raw(path(), kKey, SqliteDatabase::Mode::OpenExisting);
  EXPECT_EQ(raw.query(QStringLiteral("PRAGMA user_version;"))->integerAt(0), PrintJournal::kSchemaVersion);
}

TEST_F(PrintJournalTest, ExistingJournalAndItsCompanionsAreMadePrivateAtOpening) {
  // The first journal stays open so the -wal and -shm files exist while the second opening runs.
  auto running = openJournal();
  running->plan(kOrder, PrinterSlot::First, 1, QStringLiteral("Maria"));
  // Left readable by others by an earlier release; the -wal and -shm exist while it is open.
  const QStringList files = {path(), path() + QStringLiteral("-wal"), path() + QStringLiteral("-shm")};
  for (const QString& f : files)
    ASSERT_EQ(::chmod(QFile::encodeName(f).constData(), 0644), 0) << f.toStdString();
  // Opening again while the first journal is still open brings all three files back to 0600.
  auto reopened = openJournal();
  for (const QString& f : files) EXPECT_EQ(fileMode(f), 0600u) << f.toStdString();
}

// A journal this release cannot use, made by `make` at the journal's path.
struct Unusable {
  const char* name;
  std::function<void(const QString& path)> make;
};

TEST_F(PrintJournalTest, UnusableFileIsSetAsideByteForByteAndAFreshJournalStarts) {
  const Unusable cases[] = {
      {"garbage", [](const QString& p) { writeBytes(p, QByteArray(8192, '\x5a')); }},
      {"other key",
       [](const QString& p) {
         // A valid encrypted database made with a different password.
         SqliteDatabase db(p, "outra senha", SqliteDatabase::Mode::OpenOrCreate);
         db.exec(QStringLiteral("CREATE TABLE t (x); INSERT INTO t VALUES (1);"));
       }},
      {"damaged page",
       [this](const QString& p) {
         {
           // Twenty receipts of 3000 characters make the file larger than 8 pages of 4096 bytes.
           // Zeroing 64 bytes inside the sixth page damages a real page. The ASSERTs inside the
           // lambda only leave the lambda.
           auto j = openJournal();
           for (int i = 0; i < 20; ++i)
             j->plan(QString::number(i), PrinterSlot::First, 1, QString(3000, QLatin1Char('r')));
         }
         QFile f(p);
         ASSERT_TRUE(f.open(QIODevice::ReadWrite));
         ASSERT_GT(f.size(), 8 * 4096);
         f.seek(5 * 4096 + 100);
         f.write(QByteArray(64, '\0'));
       }},
      {"newer schema",
       [](const QString& p) {
         // Correct key, but a user version this release is expected to refuse.
         SqliteDatabase db(p, kKey, SqliteDatabase::Mode::OpenOrCreate);
         db.exec(QStringLiteral("PRAGMA user_version = 99;"));
       }},
  };
  for (const Unusable& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from an empty folder, so earlier cases' set-aside files do not change the
    // listing.
    for (const QString& name : folder()) QFile::remove(m_dir.filePath(name));
    c.make(path());
    const QByteArray original = readBytes(path());
    // An earlier damaged journal set aside in the same second is not overwritten.
    const QString stamp = m_now.toLocalTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    const QString taken = QStringLiteral("journal.sdb.damaged-") + stamp;
    writeBytes(m_dir.filePath(taken), "anterior");

    PrintJournal::Opened opened = PrintJournal::open(path(), kKey, [this] { return m_now; });

    ASSERT_TRUE(opened.journal);
    const QString aside = taken + QStringLiteral("-2");
    // Exactly three files: the fresh journal, the planted one and this case's set-aside copy, with
    // the planted file's content unchanged.
    EXPECT_EQ(folder(), (QStringList{"journal.sdb", taken, aside}));
    EXPECT_EQ(readBytes(m_dir.filePath(aside)), original);
    EXPECT_EQ(readBytes(m_dir.filePath(taken)), "anterior");
    EXPECT_TRUE(opened.message.startsWith(QStringLiteral("Diário de impressão danificado")))
        << opened.message.toStdString();
    EXPECT_TRUE(opened.message.contains(aside + QStringLiteral("; um novo foi iniciado")))
        << opened.message.toStdString();
    // The fresh journal is private and takes new copies at once.
    EXPECT_EQ(fileMode(path()), 0600u);
    EXPECT_EQ(opened.journal->plan(kOrder, PrinterSlot::First, 1, QStringLiteral("via")), 1);
  }
}

TEST_F(PrintJournalTest, OpenLeavesAGoodJournalAloneWhenItCannotBeUsedForNow) {
  {
    auto j = openJournal();
    j->plan(kOrder, PrinterSlot::First, 1, QStringLiteral("via"));
  }
  {
    // Another connection holding the file locked: busy, not damaged. Printing goes on with a
    // journal in memory.
    SqliteDatabase other(path(), kKey, SqliteDatabase::Mode::OpenExisting);
    // The exclusive locking mode together with an open exclusive transaction holds the lock until
    // the ROLLBACK below.
    other.exec(QStringLiteral("PRAGMA locking_mode = EXCLUSIVE; BEGIN EXCLUSIVE;"));
    // Opened without a clock argument, so no fixture time is involved.
    PrintJournal::Opened opened = PrintJournal::open(path(), kKey);
    ASSERT_TRUE(opened.journal);
    // The in-memory journal reports this path, which is how the tests tell it from the file.
    EXPECT_EQ(opened.journal->path(), QString::fromLatin1(PrintJournal::kInMemory));
    EXPECT_TRUE(opened.message.startsWith(QStringLiteral("Não foi possível abrir o diário de impressão")))
        << opened.message.toStdString();
    EXPECT_TRUE(opened.message.contains(QStringLiteral("só em memória"))) << opened.message.toStdString();
    other.exec(QStringLiteral("ROLLBACK;"));
  }
  // A file that could not be used only for now is not set aside, and reopening it later gives its
  // copy back with no message.
  EXPECT_EQ(folder(), QStringList{"journal.sdb"});
  PrintJournal::Opened opened = PrintJournal::open(path(), kKey);
  ASSERT_TRUE(opened.journal);
  EXPECT_TRUE(opened.message.isEmpty());
  EXPECT_EQ(opened.journal->copies(kOrder).size(), 1u);

  // A missing directory also falls back to a working in-memory journal and gives a message.
  PrintJournal::Opened nowhere =
      PrintJournal::open(m_dir.filePath(QStringLiteral("falta/journal.sdb")), kKey);
  ASSERT_TRUE(nowhere.journal);
  EXPECT_EQ(nowhere.journal->path(), QString::fromLatin1(PrintJournal::kInMemory));
  EXPECT_EQ(nowhere.journal->plan(kOrder, PrinterSlot::First, 1, QStringLiteral("via")), 1);
  EXPECT_FALSE(nowhere.message.isEmpty());
}

// A link planted where the journal goes, dangling as in a shared folder: nothing is created
// through it; printing goes on with a journal in memory and the message says why.
TEST_F(PrintJournalTest, LinkInPlaceOfTheJournalIsNotFollowed) {
  // The target lies in another temporary directory and is never created, so the link dangles.
  QTemporaryDir elsewhere;
  const QString target = elsewhere.filePath(QStringLiteral("planted"));
  ASSERT_TRUE(QFile::link(target, path()));
  PrintJournal::Opened opened = PrintJournal::open(path(), kKey);
  ASSERT_TRUE(opened.journal);
  EXPECT_EQ(opened.journal->path(), QString::fromLatin1(PrintJournal::kInMemory));
  EXPECT_TRUE(opened.message.contains(QStringLiteral("é um link simbólico"))) << opened.message.toStdString();
  EXPECT_FALSE(QFileInfo::exists(target));
  // The link itself stays in place, and nothing is made at its target.
  EXPECT_TRUE(QFileInfo(path()).isSymLink());  // not set aside as damaged either
}

}  // namespace
}  // namespace impresso
