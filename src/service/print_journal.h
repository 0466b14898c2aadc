#pragma once
// The print journal: an encrypted SQLite file beside the settings that remembers, for every order,
// each copy of each printer slot's receipt and how far it got through CUPS, so that a restart
// neither loses nor repeats a print. Every change is one transaction.
#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

#include "settings/print_settings.h"

namespace impresso {

class SqliteDatabase;
class SqliteStatement;

// ToSubmit: planned, not (known to be) given to CUPS. Submitted: CUPS took it as jobId.
// Completed: CUPS finished it; final. Failed: CUPS refused, cancelled or aborted it, or lost it.
// Halted: it failed too often, or a person cancelled it; it waits for a person to print it again
// or to mark its order printed.
enum class JournalState { ToSubmit = 0, Submitted = 1, Completed = 2, Failed = 3, Halted = 4 };

// What tells one platform order from another that took the same id: the database and store it
// came from ("database#store"), its code and its creation date. The server it was read through
// is recorded but tells nothing: the same database is reached by other addresses (a failover
// address, a relay, a host name for an IP).
struct OrderIdentity {
  QString origin;
  QString code;
  QString created;  // as the database gives it
  QString server;   // "host:port" the order was read through
};

struct JournalCopy {
  QString orderId;
  PrinterSlot slot = PrinterSlot::First;
  int copy = 0;  // 1..copies
  QString receipt;
  qint64 jobId = 0;  // CUPS job id; 0 = none
  JournalState state = JournalState::ToSubmit;
  QDateTime created;    // UTC, like the other times
  QDateTime submitted;  // invalid until submitted
  QDateTime finished;   // completed or failed; invalid otherwise
  int attempts = 0;     // submissions so far, since it was planned or printed again by a person
  QString server;       // the CUPS server, queue and job title of its last submission
  QString printer;
  QString title;
  QString haltReason;  // why it waits for a person (Halted)
};

struct JournalOrder {
  QString orderId;
  QString code;  // empty for an order journaled before orders were told apart
  QString orderCreated;
  QDateTime created;
  QDateTime completed;  // when every planned copy had completed; invalid otherwise
  QDateTime marked;     // when the order was marked printed on the platform; invalid before
  QString server;       // the platform server it was last read through
};

// A copy that waits for a person, with its order's code: what a restart says again.
struct HaltedCopy {
  QString entry;  // the order's journal entry
  QString code;
  PrinterSlot slot = PrinterSlot::First;
  QString printer;  // of its last job; empty when it had none
  QString reason;
};

// An order not marked printed that the cycle settles once it has left the platform's list: every
// copy completed (the platform took the mark, its answer was lost), or a copy waits for a person.
struct OpenOrder {
  QString entry;
  QString code;
  bool held = false;
};

class PrintJournal {
 public:
  using Clock = std::function<QDateTime()>;

  static constexpr const char* kFileName = "journal.sdb";
  // A journal kept in memory for the run alone, when no file can be used.
  static constexpr const char* kInMemory = ":memory:";
  static constexpr int kSchemaVersion = 3;
  static constexpr int kKeepDays = 7;

  struct Opened {
    std::unique_ptr<PrintJournal> journal;  // never null: in memory when no file could be used
    QString message;                        // for the log; empty when all went well
  };

  // Opens the journal, or creates it with mode 0600. Throws SqliteError (or Error) when the file
  // cannot be used; nothing is renamed or rewritten then. The clock defaults to the system's.
  PrintJournal(const QString& path, const QByteArray& key, Clock clock = {});
  ~PrintJournal();
  PrintJournal(const PrintJournal&) = delete;
  PrintJournal& operator=(const PrintJournal&) = delete;

  // Never throws. A file that does not decrypt with the key, is corrupt or is of a newer schema
  // is renamed aside untouched to "<name>.damaged-YYYYMMDD-HHMMSS" (never over an existing
  // file) and a fresh journal is started; the message says so. Any other failure (folder not
  // writable, disk full...) leaves the file alone and returns a journal in memory and the reason.
  static Opened open(const QString& path, const QByteArray& key, Clock clock = {});

  const QString& path() const { return m_path; }
  // Started by this run (a new file, one set aside before it, or in memory): it knows nothing
  // of the jobs earlier runs left in CUPS.
  bool isFresh() const { return m_fresh; }

  // The journal's name for an order of that origin; the bare order id without one.
  static QString entryKey(const QString& origin, const QString& orderId);

  enum class Match { Unknown, Same, Other };
  // Whether the journal's entry `key` is that order. An entry journaled under the bare order id
  // by an earlier release is taken over as this order's (it predates telling orders apart).
  Match recognise(const QString& key, const QString& orderId, const OrderIdentity& identity);
  // Starts the entry again for a new print request (or an order that reused its id): its receipts
  // are dropped and its copies are planned again with no submission, the order neither completed
  // nor marked. A copy keeps its last job id, so that an older job of the same title is not taken
  // for the new copy's.
  void restart(const QString& key, const OrderIdentity& identity);

  // Records copies 1..copies of the slot as ToSubmit, when not there yet, and the slot's receipt
  // text when it has none yet (every copy of a slot prints the text planned first). Failed
  // copies go back to ToSubmit; submitted and completed ones are left as they are. Copies planned
  // earlier beyond `copies` stay. Returns how many copies became ToSubmit.
  // A new order entry takes the identity.
  int plan(const QString& orderId, PrinterSlot slot, int copies, const QString& receipt,
           const OrderIdentity& identity = {});

  // Every copy of the order, by slot and copy; empty for an unknown order.
  std::vector<JournalCopy> copies(const QString& orderId) const;
  std::optional<JournalOrder> order(const QString& orderId) const;

  // A submission of a ToSubmit|Failed copy is about to go out: counted first, so that one whose
  // answer is lost, or that a crash cuts short, counts all the same. Throws when the journal
  // cannot be written: nothing is submitted then. False for a copy in another state.
  bool beginAttempt(const QString& orderId, PrinterSlot slot, int copy);
  // The spooler refused the submission outright (no job made): Failed, the attempt not counted.
  bool markRefused(const QString& orderId, PrinterSlot slot, int copy);

  // State changes; each returns false, changing nothing, when the copy is unknown or not in a
  // state the change starts from. ToSubmit|Failed -> Submitted (jobId > 0, else throws Error),
  // recorded with its printer and title when given; Submitted ->
  // Completed; ToSubmit|Submitted -> Failed; ToSubmit|Submitted|Failed -> Halted.
  bool markSubmitted(const QString& orderId, PrinterSlot slot, int copy, qint64 jobId,
                     const QString& printer = {}, const QString& title = {}, const QString& server = {});
  bool markCompleted(const QString& orderId, PrinterSlot slot, int copy);
  bool markFailed(const QString& orderId, PrinterSlot slot, int copy);
  bool markHalted(const QString& orderId, PrinterSlot slot, int copy, const QString& reason);
  // A person asked to print the order again: its halted copies are to submit, with their
  // attempts counted afresh. Returns how many.
  int resume(const QString& orderId);

  // The copies CUPS completed (Submitted -> Completed; others are left alone) and, when
  // markedPrinted, the platform's mark, in one transaction: the completions are written together
  // with the marking they allowed. Until then a restart finds the copies submitted and asks CUPS.
  void recordCompleted(const QString& orderId, const std::vector<std::pair<PrinterSlot, int>>& copies,
                       bool markedPrinted);

  // Every halted copy of an order not marked printed, by entry, slot and copy.
  std::vector<HaltedCopy> haltedCopies() const;
  // The open orders whose entries start with `prefix` (one database's).
  std::vector<OpenOrder> openOrders(const QString& prefix) const;
  // How many orders were marked printed at or after `since`.
  int markedSince(const QDateTime& since) const;

  // At least one copy planned and every planned copy completed.
  bool isComplete(const QString& orderId) const;
  // The platform took the "printed" mark. False for an unknown order; a second call keeps the
  // first time.
  bool markOrderPrinted(const QString& orderId);

  // Deletes the orders marked printed more than kKeepDays before now, with their copies, and
  // compacts the file when it deleted any. Returns the number of orders deleted.
  int prune();

 private:
  static Opened openFile(const QString& path, const QByteArray& key, const Clock& clock);
  bool change(const QString& orderId, PrinterSlot slot, int copy, JournalState to, qint64 jobId,
              const QString& printer = {}, const QString& title = {}, const QString& server = {});
  SqliteStatement& statement(const QString& sql) const;
  void setUp();
  void migrate(qint64 fromVersion);
  // Entries named after the server's address ("host:port/database#store/id") take the name
  // without it, the address kept as recorded.
  void dropAddressFromEntries();

  QString m_path;
  Clock m_clock;
  bool m_fresh = false;
  std::unique_ptr<SqliteDatabase> m_db;
  // Declared after the database, so that they are finalized first.
  mutable std::unordered_map<QString, std::unique_ptr<SqliteStatement>> m_statements;
};

}  // namespace impresso
