/*
 * Keeps a SQLite journal of orders, one receipt text per order and slot, and each numbered copy's
 * print state, so that what was printed survives a restart. open() first tries the file. It sets
 * the file aside under a new name when it is corrupt, cannot be decrypted with the key or has a
 * newer schema. It keeps memory only when no file can be used. The constructor checks the file and
 * migrates its schema in one transaction. For each order, the caller derives the key with entryKey
 * and checks it with recognise; plan then writes the receipt and the copies, and the mark methods
 * move each copy from state to state. Orders marked as printed are dropped by prune once they are
 * older than kKeepDays.
 */
#include "service/print_journal.h"

#include <sqlite3.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "common/error.h"
#include "db/sqlite_database.h"

namespace impresso {

namespace {

// A slot's receipt is written once, apart from its copies: a copy's row is rewritten at each
// state change and stays small.
const QString kSchema = QStringLiteral(
    "CREATE TABLE orders ( order_id TEXT NOT NULL PRIMARY KEY, created_at INTEGER NOT NULL, "
    "completed_at INTEGER, marked_at INTEGER ); "
    "CREATE TABLE receipts ( order_id TEXT NOT NULL, slot INTEGER NOT NULL, receipt TEXT NOT NULL, "
    "PRIMARY KEY (order_id, slot) ) WITHOUT ROWID; "
    "CREATE TABLE copies ( order_id TEXT NOT NULL, slot INTEGER NOT NULL, copy INTEGER NOT NULL, "
    "job_id INTEGER NOT NULL DEFAULT 0, state INTEGER NOT NULL DEFAULT 0, "
    "created_at INTEGER NOT NULL, submitted_at INTEGER, finished_at INTEGER, "
    "PRIMARY KEY (order_id, slot, copy) ) WITHOUT ROWID; ");

// Columns added after the first schema, by the version that brought them. A fresh journal is made
// with the first schema and brought up to date like an existing one.
const struct {
  // The schema version that brought the column; the column is added when the file's user_version
  // is below it.
  int version;
  const char* sql;
} kLaterColumns[] = {
    {2, "ALTER TABLE orders ADD COLUMN code TEXT NOT NULL DEFAULT '';"},
    {2, "ALTER TABLE orders ADD COLUMN order_created TEXT NOT NULL DEFAULT '';"},
    {2, "ALTER TABLE copies ADD COLUMN attempts INTEGER NOT NULL DEFAULT 0;"},
    {2, "ALTER TABLE copies ADD COLUMN server TEXT NOT NULL DEFAULT '';"},
    {2, "ALTER TABLE copies ADD COLUMN printer TEXT NOT NULL DEFAULT '';"},
    {2, "ALTER TABLE copies ADD COLUMN title TEXT NOT NULL DEFAULT '';"},
    {2, "ALTER TABLE copies ADD COLUMN halt_reason TEXT NOT NULL DEFAULT '';"},
    {3, "ALTER TABLE orders ADD COLUMN server TEXT NOT NULL DEFAULT '';"},
};

QString native(const QString& path) { return QDir::toNativeSeparators(path); }

// A file that opens but that this release must not write to: corrupt pages or a newer schema.
class UnusableJournal : public Error {
 public:
  using Error::Error;
};

// Times are stored as milliseconds since the epoch; fromMs turns a NULL column into an invalid
// QDateTime and reads any other value as UTC.
qint64 toMs(const QDateTime& t) { return t.toMSecsSinceEpoch(); }

QDateTime fromMs(const SqliteQuery& q, const QString& column) {
  if (q.isNull(column)) return QDateTime();
  return QDateTime::fromMSecsSinceEpoch(q.integer(column), Qt::UTC);
}

// One write transaction; rolled back unless committed. IMMEDIATE takes the write lock up front so
// that a busy file fails at BEGIN rather than half way.
class Transaction {
 public:
  explicit Transaction(SqliteDatabase& db) : m_db(db) { m_db.exec(QStringLiteral("BEGIN IMMEDIATE;")); }
  ~Transaction() {
    // Only a transaction that was not committed is rolled back. A failing ROLLBACK is swallowed,
    // so the exception that unwound the scope is the one the caller sees.
    if (m_open) {
      try {
        m_db.exec(QStringLiteral("ROLLBACK;"));
      } catch (...) {
      }
    }
  }
  // Not copyable, so that a single object ends each transaction.
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;
  // m_open is cleared only after COMMIT returns, so a COMMIT that throws still gets a ROLLBACK
  // from the destructor.
  void commit() {
    m_db.exec(QStringLiteral("COMMIT;"));
    m_open = false;
  }

 private:
  SqliteDatabase& m_db;
  bool m_open = true;
};

// The reason a file is set aside, or empty when the failure is not the file's own fault.
QString damage(const std::exception& e) {
  // Only SQLITE_NOTADB and SQLITE_CORRUPT count as the file's own fault. Any other SQLite error,
  // such as a busy lock, gives an empty reason, and the file stays where it is.
  if (auto* s = dynamic_cast<const SqliteError*>(&e)) {
    if (s->code() == SQLITE_NOTADB)
      return QStringLiteral("não pôde ser decifrado com a senha do banco ou está danificado");
    if (s->code() == SQLITE_CORRUPT) return QStringLiteral("está danificado");
    return QString();
  }
  // A failed check or a newer schema found by setUp carries its reason in the message, so such a
  // file is set aside too.
  if (auto* u = dynamic_cast<const UnusableJournal*>(&e)) return u->message();
  return QString();
}

// "<path>.damaged-YYYYMMDD-HHMMSS", with "-2", "-3"... when that name is taken.
QString asideName(const QString& path, const QDateTime& now) {
  const QString base =
      path + QStringLiteral(".damaged-") + now.toLocalTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
  QString name = base;
  for (int n = 2; QFileInfo::exists(name); ++n) name = base + QLatin1Char('-') + QString::number(n);
  return name;
}

}  // namespace

PrintJournal::PrintJournal(const QString& path, const QByteArray& key, Clock clock)
    : m_path(path), m_clock(std::move(clock)) {
  if (!m_clock) m_clock = [] { return QDateTime::currentDateTimeUtc(); };
  // Created here rather than by SQLite so that it is private from the first byte; SQLite gives
  // its own companion files the database file's mode.
  const bool inMemory = path == QLatin1String(kInMemory);
  // An in-memory journal always counts as fresh.
  m_fresh = inMemory || !QFileInfo::exists(path);
  if (!inMemory && !QFileInfo::exists(path)) {
    try {
      SqliteDatabase::createPrivateFile(path);
    } catch (const SqliteError& e) {
      throw Error(QStringLiteral("Não foi possível criar o diário de impressão \"%1\": %2")
                      .arg(native(path), e.cause()));
    }
  }
  // A file path opens with OpenExisting, because the file was either found or just created above.
  // Only the in-memory name is left for SQLite to create.
  m_db = std::make_unique<SqliteDatabase>(
      path, key, inMemory ? SqliteDatabase::Mode::OpenOrCreate : SqliteDatabase::Mode::OpenExisting);
  setUp();
}

PrintJournal::~PrintJournal() = default;

SqliteStatement& PrintJournal::statement(const QString& sql) const {
  // Compiled once: the cycle sends the same few statements for every order.
  std::unique_ptr<SqliteStatement>& cached = m_statements[sql];
  // Compiled statements live in m_statements as long as the journal and are shared by every call
  // with the same SQL text. plan binds :order, :slot and :now once and rebinds only :copy in its
  // loop.
  if (!cached) cached = std::make_unique<SqliteStatement>(m_db->prepare(sql));
  return *cached;
}

void PrintJournal::setUp() {
  // Read before anything is written, so that a file that does not decrypt is left untouched.
  m_db->exec(QStringLiteral("SELECT count(*) FROM sqlite_master;"));
  // quick_check returns the single row "ok" when it finds nothing wrong; otherwise the first row's
  // text becomes the reason, and openFile sets the file aside.
  const QString check = m_db->query(QStringLiteral("PRAGMA quick_check;"))->textAt(0);
  if (check != QLatin1String("ok")) throw UnusableJournal(QStringLiteral("está danificado (%1)").arg(check));
  const qint64 version = m_db->query(QStringLiteral("PRAGMA user_version;"))->integerAt(0);
  // A user_version above kSchemaVersion is refused before anything is written, so that schema is
  // never altered here.
  if (version > kSchemaVersion)
    throw UnusableJournal(
        QStringLiteral("é de uma versão mais recente do programa (esquema %1)").arg(version));
  // Waits up to 5000 ms for another connection's lock before a statement fails as busy.
  m_db->exec(QStringLiteral("PRAGMA busy_timeout = 5000;"));
  // Every state change is its own transaction; with a write-ahead log that costs no sync per
  // commit. A power cut may then lose the last changes, never the file: a copy found planned
  // but not submitted is looked for in CUPS by its job title before it is submitted again.
  m_db->exec(QStringLiteral("PRAGMA journal_mode = WAL; PRAGMA synchronous = NORMAL;"));
  // A new SQLite file reads user_version 0 and so is built entirely by migrate.
  if (version < kSchemaVersion) migrate(version);
}

void PrintJournal::migrate(qint64 fromVersion) {
  // One transaction covers every step, user_version included: if any step throws, the destructor
  // rolls back and the file keeps its old version for the next open to try again.
  Transaction t(*m_db);
  if (fromVersion == 0) m_db->exec(kSchema);
  // Example: from version 2 only orders.server is added; from 0 every listed column is added after
  // the first schema.
  for (const auto& column : kLaterColumns)
    if (column.version > fromVersion) m_db->exec(QLatin1String(column.sql));
  // A just-built schema has no rows, so only existing journals have keys to rewrite.
  if (fromVersion > 0) dropAddressFromEntries();
  m_db->exec(QStringLiteral("PRAGMA user_version = %1;").arg(kSchemaVersion));
  t.commit();
}

void PrintJournal::dropAddressFromEntries() {
  std::vector<QString> keys;
  // Every key is read before any update, so no orders row is rewritten while this query is still
  // being stepped.
  for (auto q = m_db->query(QStringLiteral("SELECT order_id FROM orders ORDER BY created_at, order_id;"));
       !q->eof(); q->next())
    keys.push_back(q->textAt(0));
  for (const QString& key : keys) {
    const qsizetype slash = key.indexOf(u'/');
    const QString server = key.left(slash);
    const QString rest = key.mid(slash + 1);
    // Example: "a:1/b/7" gives server "a:1" and rest "b/7" and is rewritten. "b/7" (no colon
    // before the slash), "a:1/7" (no slash after it) and keys with no slash or a leading one are
    // left alone.
    if (slash <= 0 || !server.contains(u':') || !rest.contains(u'/')) continue;
    // The same order journaled through two addresses: the older entry takes the name, the other
    // keeps its old name (looked up no more, pruned once marked).
    if (order(rest)) continue;
    // All three tables change together inside migrate's transaction, so a key is never split
    // between two names.
    for (const char* table : {"orders", "receipts", "copies"})
      statement(
          QStringLiteral("UPDATE %1 SET order_id = :key WHERE order_id = :old;").arg(QLatin1String(table)))
          .bind(QStringLiteral(":key"), rest)
          .bind(QStringLiteral(":old"), key)
          .execute();
    // The part cut from the key is kept in the orders.server column.
    statement(QStringLiteral("UPDATE orders SET server = :server WHERE order_id = :key;"))
        .bind(QStringLiteral(":server"), server)
        .bind(QStringLiteral(":key"), rest)
        .execute();
  }
}

QString PrintJournal::entryKey(const QString& origin, const QString& orderId) {
  // Example: origin "o" and order "7" give "o/7"; an empty origin gives the bare order id.
  if (origin.isEmpty()) return orderId;
  return origin + QLatin1Char('/') + orderId;
}

PrintJournal::Match PrintJournal::recognise(const QString& key, const QString& orderId,
                                            const OrderIdentity& identity) {
  std::optional<JournalOrder> known = order(key);
  // Only for a key with an origin: an entry under the bare order id that has no code is taken over
  // by renaming it to the key in all three tables, in one transaction. A bare entry with a code
  // stays where it is, and the key reads as Unknown.
  if (!known && key != orderId) {
    const std::optional<JournalOrder> legacy = order(orderId);
    if (legacy && legacy->code.isEmpty()) {
      Transaction t(*m_db);
      for (const char* table : {"orders", "receipts", "copies"})
        statement(QStringLiteral("UPDATE %1 SET order_id = :key WHERE order_id = :order;")
                      .arg(QLatin1String(table)))
            .bind(QStringLiteral(":key"), key)
            .bind(QStringLiteral(":order"), orderId)
            .execute();
      t.commit();
      known = order(key);
    }
  }
  if (!known) return Match::Unknown;
  if (known->code.isEmpty()) {
    // Journaled before orders were told apart: it is taken as this order, as it always was.
    statement(
        QStringLiteral("UPDATE orders SET code = :code, order_created = :created WHERE order_id = :key;"))
        .bind(QStringLiteral(":code"), identity.code)
        .bind(QStringLiteral(":created"), identity.created)
        .bind(QStringLiteral(":key"), key)
        .execute();
    return Match::Same;
  }
  // Both code and order_created must match; the server is not compared, and any mismatch gives
  // Other.
  return known->code == identity.code && known->orderCreated == identity.created ? Match::Same : Match::Other;
}

void PrintJournal::restart(const QString& key, const OrderIdentity& identity) {
  // One transaction. The receipts are deleted so that the next plan stores the new text. Every
  // copy returns to state 0 with its attempts, times and halt reason cleared, keeping its slot and
  // copy number.
  Transaction t(*m_db);
  statement(QStringLiteral("DELETE FROM receipts WHERE order_id = :key;"))
      .bind(QStringLiteral(":key"), key)
      .execute();
  statement(
      QStringLiteral("UPDATE copies SET state = 0, attempts = 0, submitted_at = NULL, finished_at = NULL, "
                     "halt_reason = '', created_at = :now WHERE order_id = :key;"))
      .bind(QStringLiteral(":key"), key)
      .bind(QStringLiteral(":now"), toMs(m_clock()))
      .execute();
  // The order is reopened, with completed_at and marked_at cleared, and takes the new identity and
  // server, so recognise then reports Same.
  statement(
      QStringLiteral("UPDATE orders SET completed_at = NULL, marked_at = NULL, code = :code, "
                     "order_created = :created, server = :server, created_at = :now WHERE order_id = :key;"))
      .bind(QStringLiteral(":key"), key)
      .bind(QStringLiteral(":code"), identity.code)
      .bind(QStringLiteral(":created"), identity.created)
      .bind(QStringLiteral(":server"), identity.server)
      .bind(QStringLiteral(":now"), toMs(m_clock()))
      .execute();
  t.commit();
}

PrintJournal::Opened PrintJournal::open(const QString& path, const QByteArray& key, Clock clock) {
  if (!clock) clock = [] { return QDateTime::currentDateTimeUtc(); };
  Opened result = openFile(path, key, clock);
  // openFile returns no journal only with a message set, so the note is appended to that reason.
  if (!result.journal) {
    // Printing goes on; only a restart would then print again what this run printed.
    result.journal = std::make_unique<PrintJournal>(QString::fromLatin1(kInMemory), key, clock);
    result.message += QStringLiteral(" (diário mantido só em memória até o programa ser reiniciado)");
  }
  return result;
}

PrintJournal::Opened PrintJournal::openFile(const QString& path, const QByteArray& key, const Clock& clock) {
  Opened result;
  QString reason;
  try {
    result.journal = std::make_unique<PrintJournal>(path, key, clock);
    return result;
  } catch (const std::exception& e) {
    reason = damage(e);
    // A failure that is not the file's own leaves it in place and returns no journal; open then
    // falls back to memory.
    if (reason.isEmpty()) {
      result.message = QStringLiteral("Não foi possível abrir o diário de impressão \"%1\": %2")
                           .arg(native(path), errorText(e));
      return result;
    }
  } catch (...) {
    result.message = QStringLiteral("Não foi possível abrir o diário de impressão \"%1\"").arg(native(path));
    return result;
  }

  try {
    const QString aside = asideName(path, clock());
    const QString asideFile = QFileInfo(aside).fileName();
    // A failed rename returns without a journal, so a new journal is never started over the
    // damaged file.
    if (!QFile::rename(path, aside)) {
      result.message = QStringLiteral(
                           "Diário de impressão \"%1\" danificado (%2), mas não pôde ser renomeado "
                           "para %3")
                           .arg(native(path), reason, asideFile);
      return result;
    }
    try {
      // The path is free after the rename, so the constructor creates a new private file there and
      // builds the current schema.
      result.journal = std::make_unique<PrintJournal>(path, key, clock);
      result.message =
          QStringLiteral("Diário de impressão danificado (%1): guardado como %2; um novo foi iniciado")
              .arg(reason, asideFile);
    } catch (const std::exception& e) {
      result.message = QStringLiteral(
                           "Diário de impressão danificado (%1): guardado como %2; um novo não pôde "
                           "ser iniciado: %3")
                           .arg(reason, asideFile, errorText(e));
    }
  } catch (...) {
    // Any other throw, from building the aside name or elsewhere, drops whatever journal was made,
    // so open uses memory.
    result.journal.reset();
    result.message =
        QStringLiteral("Diário de impressão \"%1\" danificado (%2); um novo não pôde ser iniciado")
            .arg(native(path), reason);
  }
  return result;
}

int PrintJournal::plan(const QString& orderId, PrinterSlot slot, int copies, const QString& receipt,
                       const OrderIdentity& identity) {
  // A count of zero or less writes nothing, not even the order row.
  if (copies <= 0) return 0;
  const qint64 now = toMs(m_clock());
  // INSERT OR IGNORE keeps an existing order row, identity and server untouched.
  Transaction t(*m_db);
  statement(QStringLiteral("INSERT OR IGNORE INTO orders (order_id, created_at, code, order_created, server) "
                           "VALUES (:order, :now, :code, :created, :server);"))
      .bind(QStringLiteral(":order"), orderId)
      .bind(QStringLiteral(":now"), now)
      .bind(QStringLiteral(":code"), identity.code)
      .bind(QStringLiteral(":created"), identity.created)
      .bind(QStringLiteral(":server"), identity.server)
      .execute();
  // The slot's first receipt stays: every copy of a slot prints the same text.
  statement(QStringLiteral(
                "INSERT OR IGNORE INTO receipts (order_id, slot, receipt) VALUES (:order, :slot, :receipt);"))
      .bind(QStringLiteral(":order"), orderId)
      .bind(QStringLiteral(":slot"), qint64(slot))
      .bind(QStringLiteral(":receipt"), receipt)
      .execute();
  int planned = 0;
  SqliteStatement& insert = statement(
      QStringLiteral("INSERT OR IGNORE INTO copies (order_id, slot, copy, job_id, state, created_at) "
                     "VALUES (:order, :slot, :copy, 0, 0, :now);"));
  insert.bind(QStringLiteral(":order"), orderId)
      .bind(QStringLiteral(":slot"), qint64(slot))
      .bind(QStringLiteral(":now"), now);
  // execute returns the rows changed, so only newly inserted copies are counted; existing copies
  // are skipped whatever their state.
  for (int copy = 1; copy <= copies; ++copy)
    planned += insert.bind(QStringLiteral(":copy"), qint64(copy)).execute();
  // Failed copies (state 3) numbered within the count return to state 0 with job and times
  // cleared, and are counted. Halted copies and copies above the count stay as they are. Example:
  // copy 1 done and copy 2 failed; planning 3 inserts copy 3 and resets copy 2, returning 2.
  planned += statement(QStringLiteral(
                           "UPDATE copies SET state = 0, job_id = 0, submitted_at = NULL, finished_at = NULL "
                           "WHERE order_id = :order AND slot = :slot AND copy <= :copies AND state = 3;"))
                 .bind(QStringLiteral(":order"), orderId)
                 .bind(QStringLiteral(":slot"), qint64(slot))
                 .bind(QStringLiteral(":copies"), qint64(copies))
                 .execute();
  // A completed order that gains copies to print is opened again.
  if (planned > 0)
    statement(
        QStringLiteral(
            "UPDATE orders SET completed_at = NULL WHERE order_id = :order AND completed_at IS NOT NULL;"))
        .bind(QStringLiteral(":order"), orderId)
        .execute();
  t.commit();
  return planned;
}

std::vector<JournalCopy> PrintJournal::copies(const QString& orderId) const {
  // LEFT JOIN: a copy is listed even with no receipt row for its slot; rows come by slot, then
  // copy.
  auto q = statement(QStringLiteral(
                         "SELECT c.*, r.receipt FROM copies c LEFT JOIN receipts r USING (order_id, slot) "
                         "WHERE c.order_id = :order ORDER BY c.slot, c.copy;"))
               .bind(QStringLiteral(":order"), orderId)
               .query();
  std::vector<JournalCopy> result;
  for (; !q->eof(); q->next()) {
    JournalCopy c;
    c.orderId = q->text(QStringLiteral("order_id"));
    c.slot = PrinterSlot(q->integer(QStringLiteral("slot")));
    c.copy = int(q->integer(QStringLiteral("copy")));
    c.receipt = q->text(QStringLiteral("receipt"));
    c.jobId = q->integer(QStringLiteral("job_id"));
    // The integer is cast straight to JournalState; change writes 1 for Submitted, 2 Completed, 3
    // Failed and 4 Halted, and plan writes 0.
    c.state = JournalState(q->integer(QStringLiteral("state")));
    c.created = fromMs(*q, QStringLiteral("created_at"));
    c.submitted = fromMs(*q, QStringLiteral("submitted_at"));
    c.finished = fromMs(*q, QStringLiteral("finished_at"));
    c.attempts = int(q->integer(QStringLiteral("attempts")));
    c.server = q->text(QStringLiteral("server"));
    c.printer = q->text(QStringLiteral("printer"));
    c.title = q->text(QStringLiteral("title"));
    c.haltReason = q->text(QStringLiteral("halt_reason"));
    result.push_back(std::move(c));
  }
  return result;
}

std::optional<JournalOrder> PrintJournal::order(const QString& orderId) const {
  auto q = statement(QStringLiteral("SELECT * FROM orders WHERE order_id = :order;"))
               .bind(QStringLiteral(":order"), orderId)
               .query();
  if (q->eof()) return std::nullopt;
  JournalOrder o;
  o.orderId = q->text(QStringLiteral("order_id"));
  o.code = q->text(QStringLiteral("code"));
  o.orderCreated = q->text(QStringLiteral("order_created"));
  o.created = fromMs(*q, QStringLiteral("created_at"));
  o.completed = fromMs(*q, QStringLiteral("completed_at"));
  o.marked = fromMs(*q, QStringLiteral("marked_at"));
  o.server = q->text(QStringLiteral("server"));
  return o;
}

bool PrintJournal::markSubmitted(const QString& orderId, PrinterSlot slot, int copy, qint64 jobId,
                                 const QString& printer, const QString& title, const QString& server) {
  // Job id 0 is what a copy holds before submission, so only a positive id is accepted; any other
  // throws before the journal is touched.
  if (jobId <= 0) throw Error(QStringLiteral("Número de trabalho de impressão inválido: %1").arg(jobId));
  return change(orderId, slot, copy, JournalState::Submitted, jobId, printer, title, server);
}

bool PrintJournal::beginAttempt(const QString& orderId, PrinterSlot slot, int copy) {
  // Counts an attempt only for a copy in state 0 or 3; false when there is no such copy, for
  // example one already submitted, completed or halted.
  return statement(QStringLiteral("UPDATE copies SET attempts = attempts + 1 WHERE order_id = :order AND "
                                  "slot = :slot AND copy = :copy AND state IN (0, 3);"))
             .bind(QStringLiteral(":order"), orderId)
             .bind(QStringLiteral(":slot"), qint64(slot))
             .bind(QStringLiteral(":copy"), qint64(copy))
             .execute() > 0;
}

bool PrintJournal::markRefused(const QString& orderId, PrinterSlot slot, int copy) {
  // Sets state 3 with the time and lowers attempts by one, never below 0, offsetting a
  // beginAttempt for the copy; only from states 0 and 3.
  return statement(QStringLiteral(
                       "UPDATE copies SET state = 3, attempts = max(attempts - 1, 0), finished_at = :now "
                       "WHERE order_id = :order AND slot = :slot AND copy = :copy AND state IN (0, 3);"))
             .bind(QStringLiteral(":order"), orderId)
             .bind(QStringLiteral(":slot"), qint64(slot))
             .bind(QStringLiteral(":copy"), qint64(copy))
             .bind(QStringLiteral(":now"), toMs(m_clock()))
             .execute() > 0;
}

bool PrintJournal::markHalted(const QString& orderId, PrinterSlot slot, int copy, const QString& reason) {
  // The reason travels in change's title argument, which the Halted statement writes to
  // halt_reason; the job id and printer go unused.
  return change(orderId, slot, copy, JournalState::Halted, 0, {}, reason);
}

int PrintJournal::resume(const QString& orderId) {
  // Every halted copy (4) of the order returns to state 0 with attempts reset; returns how many, 0
  // when none.
  return statement(
             QStringLiteral("UPDATE copies SET state = 0, attempts = 0, halt_reason = '', finished_at = NULL "
                            "WHERE order_id = :order AND state = 4;"))
      .bind(QStringLiteral(":order"), orderId)
      .execute();
}

bool PrintJournal::markCompleted(const QString& orderId, PrinterSlot slot, int copy) {
  return change(orderId, slot, copy, JournalState::Completed, 0);
}

bool PrintJournal::markFailed(const QString& orderId, PrinterSlot slot, int copy) {
  return change(orderId, slot, copy, JournalState::Failed, 0);
}

bool PrintJournal::change(const QString& orderId, PrinterSlot slot, int copy, JournalState to, qint64 jobId,
                          const QString& printer, const QString& title, const QString& server) {
  QString sql;
  // Allowed moves, by the WHERE clauses: to Submitted from 0 or 3, to Halted from 0, 1 or 3, to
  // Completed only from 1, to Failed from 0 or 1. A completed copy (2) never moves through change.
  switch (to) {
    case JournalState::Submitted:
      sql = QStringLiteral(
          "UPDATE copies SET state = 1, job_id = :job, submitted_at = :now, finished_at = NULL, "
          "server = :server, printer = :printer, title = :title "
          "WHERE %1 AND state IN (0, 3);");
      break;
    case JournalState::Halted:
      sql = QStringLiteral(
          "UPDATE copies SET state = 4, finished_at = :now, halt_reason = :title WHERE %1 AND state IN (0, "
          "1, 3);");
      break;
    case JournalState::Completed:
      sql = QStringLiteral("UPDATE copies SET state = 2, finished_at = :now WHERE %1 AND state = 1;");
      break;
    case JournalState::Failed:
      sql = QStringLiteral("UPDATE copies SET state = 3, finished_at = :now WHERE %1 AND state IN (0, 1);");
      break;
    // No statement moves a copy to state 0 here; plan, restart and resume do.
    case JournalState::ToSubmit:
      return false;
  }
  sql = sql.arg(QStringLiteral("order_id = :order AND slot = :slot AND copy = :copy"));
  const qint64 now = toMs(m_clock());
  Transaction t(*m_db);
  SqliteStatement& update = statement(sql);
  update.bind(QStringLiteral(":order"), orderId)
      .bind(QStringLiteral(":slot"), qint64(slot))
      .bind(QStringLiteral(":copy"), qint64(copy))
      .bind(QStringLiteral(":now"), now);
  // Only the Submitted text has :job, :printer and :server, and only Submitted and Halted use
  // :title, so only those are bound.
  if (to == JournalState::Submitted)
    update.bind(QStringLiteral(":job"), jobId)
        .bind(QStringLiteral(":printer"), printer)
        .bind(QStringLiteral(":server"), server);
  if (to == JournalState::Submitted || to == JournalState::Halted)
    update.bind(QStringLiteral(":title"), title);
  // No row matched (an unknown copy or a move not allowed): returns false, and the transaction
  // rolls back having written nothing.
  if (update.execute() == 0) return false;
  // Sets the order's completed_at once no copy of the order, in any slot, is in a state other than
  // 2.
  if (to == JournalState::Completed)
    statement(QStringLiteral("UPDATE orders SET completed_at = :now WHERE order_id = :order AND "
                             "NOT EXISTS (SELECT 1 FROM copies WHERE order_id = :order AND state <> 2);"))
        .bind(QStringLiteral(":order"), orderId)
        .bind(QStringLiteral(":now"), now)
        .execute();
  t.commit();
  return true;
}

std::vector<HaltedCopy> PrintJournal::haltedCopies() const {
  auto q =
      statement(QStringLiteral("SELECT c.order_id, o.code, c.slot, c.printer, c.halt_reason FROM copies c "
                               "JOIN orders o USING (order_id) WHERE c.state = 4 AND o.marked_at IS NULL "
                               "ORDER BY c.order_id, c.slot, c.copy;"))
          .query();
  std::vector<HaltedCopy> result;
  for (; !q->eof(); q->next())
    result.push_back({q->text(QStringLiteral("order_id")), q->text(QStringLiteral("code")),
                      PrinterSlot(q->integer(QStringLiteral("slot"))), q->text(QStringLiteral("printer")),
                      q->text(QStringLiteral("halt_reason"))});
  return result;
}

std::vector<OpenOrder> PrintJournal::openOrders(const QString& prefix) const {
  // The prefix is compared with substr, so no character in it acts as a pattern; an empty prefix
  // matches every order.
  auto q =
      statement(QStringLiteral(
                    "SELECT o.order_id, o.code, EXISTS (SELECT 1 FROM copies c WHERE c.order_id = o.order_id "
                    "AND c.state = 4) AS held, o.completed_at FROM orders o WHERE o.marked_at IS NULL "
                    "AND substr(o.order_id, 1, length(:prefix)) = :prefix;"))
          .bind(QStringLiteral(":prefix"), prefix)
          .query();
  std::vector<OpenOrder> result;
  for (; !q->eof(); q->next()) {
    const bool held = q->integer(QStringLiteral("held")) != 0;
    // Only unmarked orders that are held (a copy in state 4) or completed are returned; orders
    // still printing are left out.
    if (held || !q->isNull(QStringLiteral("completed_at")))
      result.push_back({q->text(QStringLiteral("order_id")), q->text(QStringLiteral("code")), held});
  }
  return result;
}

int PrintJournal::markedSince(const QDateTime& since) const {
  // A NULL marked_at fails the comparison, so orders never marked are not counted.
  auto q = statement(QStringLiteral("SELECT count(*) AS marked FROM orders WHERE marked_at >= :since;"))
               .bind(QStringLiteral(":since"), toMs(since))
               .query();
  return int(q->integer(QStringLiteral("marked")));
}

bool PrintJournal::isComplete(const QString& orderId) const {
  auto q = statement(QStringLiteral("SELECT count(*) AS planned, coalesce(sum(state = 2), 0) AS done "
                                    "FROM copies WHERE order_id = :order;"))
               .bind(QStringLiteral(":order"), orderId)
               .query();
  const qint64 planned = q->integer(QStringLiteral("planned"));
  // An order with no copies is never complete; coalesce turns the NULL sum over zero rows into 0.
  return planned > 0 && q->integer(QStringLiteral("done")) == planned;
}

void PrintJournal::recordCompleted(const QString& orderId,
                                   const std::vector<std::pair<PrinterSlot, int>>& copies,
                                   bool markedPrinted) {
  if (copies.empty() && !markedPrinted) return;
  const qint64 now = toMs(m_clock());
  Transaction t(*m_db);
  SqliteStatement& complete =
      statement(QStringLiteral("UPDATE copies SET state = 2, finished_at = :now "
                               "WHERE order_id = :order AND slot = :slot AND copy = :copy AND state = 1;"));
  complete.bind(QStringLiteral(":order"), orderId).bind(QStringLiteral(":now"), now);
  // Only copies in state 1 complete; listed copies in any other state are passed over without
  // error.
  for (const auto& [slot, copy] : copies)
    complete.bind(QStringLiteral(":slot"), qint64(slot))
        .bind(QStringLiteral(":copy"), qint64(copy))
        .execute();
  // coalesce keeps an earlier completion time; the order completes only when every one of its
  // copies is in state 2.
  if (!copies.empty())
    statement(QStringLiteral(
                  "UPDATE orders SET completed_at = coalesce(completed_at, :now) WHERE order_id = :order "
                  "AND NOT EXISTS (SELECT 1 FROM copies WHERE order_id = :order AND state <> 2);"))
        .bind(QStringLiteral(":order"), orderId)
        .bind(QStringLiteral(":now"), now)
        .execute();
  if (markedPrinted)
    statement(
        QStringLiteral("UPDATE orders SET marked_at = coalesce(marked_at, :now) WHERE order_id = :order;"))
        .bind(QStringLiteral(":order"), orderId)
        .bind(QStringLiteral(":now"), now)
        .execute();
  t.commit();
}

bool PrintJournal::markOrderPrinted(const QString& orderId) {
  // false when the order has no row; a repeated call keeps the first marking time.
  return statement(QStringLiteral("UPDATE orders SET marked_at = coalesce(marked_at, :now) "
                                  "WHERE order_id = :order;"))
             .bind(QStringLiteral(":order"), orderId)
             .bind(QStringLiteral(":now"), toMs(m_clock()))
             .execute() > 0;
}

int PrintJournal::prune() {
  // Only orders marked before the cutoff go; an unmarked order has NULL marked_at and never
  // matches.
  const qint64 cutoff = toMs(m_clock().addDays(-kKeepDays));
  const QString old = QStringLiteral("SELECT order_id FROM orders WHERE marked_at < :cutoff");
  Transaction t(*m_db);
  // Copies and receipts go first, selected by the same subquery, so no child row outlives its
  // order; all three deletes are one transaction.
  for (const char* table : {"copies", "receipts"})
    statement(QStringLiteral("DELETE FROM %1 WHERE order_id IN (%2);").arg(QLatin1String(table), old))
        .bind(QStringLiteral(":cutoff"), cutoff)
        .execute();
  const int deleted = statement(QStringLiteral("DELETE FROM orders WHERE marked_at < :cutoff;"))
                          .bind(QStringLiteral(":cutoff"), cutoff)
                          .execute();
  t.commit();
  // Freed pages would otherwise keep old customers' data in the file and let it only grow.
  if (deleted > 0) m_db->exec(QStringLiteral("VACUUM;"));
  return deleted;
}

}  // namespace impresso
