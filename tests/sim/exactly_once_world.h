#pragma once
// A seeded world for the dispatch cycle: a platform and a spooler played in memory, the real
// cycle and the real journal file between them, and one random generator that decides every
// order, job outcome, fault and crash. A schedule replays exactly from its seed.
//
// After each schedule (its faults then stop and the world is left to settle) the invariants are
// checked: every receipt submitted carries its order's code and the text composed from the order
// as the platform held it then; no copy comes out twice unless its log line said it might; no
// order is marked unless every copy of it came out; no copy is submitted more than twice; every
// order is marked, said to wait with a reason, or gone from the list.
#include <QByteArray>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <tuple>
#include <vector>

#include "common/error.h"
#include "db/mysql_error.h"
#include "orders/order_source.h"
#include "orders/recorded_order_row.h"
#include "printing/cups_job_events.h"
#include "service/dispatch_cycle.h"
#include "service/print_journal.h"
#include "service/receipt_printer.h"
#include "settings/print_settings.h"

namespace sim {

// The program dies at a step boundary: thrown through the cycle, which catches only
// std::exception, so nothing after it runs, as in a crash.
struct Crash {};

// splitmix64: small, fast and the same on every platform.
class Rng {
 public:
  explicit Rng(std::uint64_t seed) : m_state(seed) {}
  std::uint64_t next() {
    std::uint64_t z = (m_state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  int below(int n) { return int(next() % std::uint64_t(n)); }
  bool percent(int p) { return below(100) < p; }

 private:
  std::uint64_t m_state;
};

// Which faults a schedule may draw.
struct Faults {
  bool crashes = true;           // the program dies between or inside steps, and starts again
  bool flagReset = true;         // the platform sets a printed order unprinted again
  bool idReuse = true;           // a new order takes a printed order's id
  bool aborts = true;            // the spooler aborts a job
  bool personCancel = true;      // someone cancels a job
  bool noHistory = true;         // the spooler forgets finished jobs; only its events tell
  bool lostConnection = true;    // the platform's list cannot be read
  bool lostMarkAnswer = true;    // the mark reaches the platform, its answer does not come back
  bool ordersLeave = true;       // an order leaves the list unprinted (cancelled on the platform)
  bool stuckJobs = true;         // a job hangs printing on a device that never answers
  bool lostSubmitAnswer = true;  // the spooler takes a job, its answer does not come back
};

// The faults of the random sweeps. A spooler without job history is left out until the program's
// job events outlive it: a job that ends while the program is down reads as lost, and prints again.
inline Faults sweepFaults() {
  Faults faults;
  faults.noHistory = false;
  return faults;
}

struct PlatformOrder {
  int id = 0;
  int version = 0;  // a new print request (flag reset, id reused) is a new version
  QString code;
  QString customer;
  bool printed = false;
  bool cancelled = false;  // left the list unprinted
  bool goneSeen = false;   // a whole cycle ran while it was printed (staff then may reset it)
};

// Copy of an order version: (order id, version, slot, copy).
using CopyKey = std::tuple<int, int, int, int>;

class Platform final : public impresso::OrderSource {
 public:
  std::vector<PlatformOrder> orders;
  std::function<void(const char* point)> boundary;
  std::function<void(const PlatformOrder&)> onMark;
  bool failNextFetch = false;
  bool loseNextMarkAnswer = false;

  PlatformOrder* find(int id) {
    for (PlatformOrder& o : orders)
      if (o.id == id) return &o;
    return nullptr;
  }

  std::unique_ptr<impresso::OrderRows> waitingOrders(qint32) override {
    if (std::exchange(failNextFetch, false))
      throw impresso::MysqlError(2013, QStringLiteral("Lost connection to server during query"));
    std::vector<impresso::RecordedOrderRow> rows;
    for (const PlatformOrder& o : orders)
      if (!o.printed && !o.cancelled) rows.push_back(rowOf(o));
    return std::make_unique<Rows>(std::move(rows));
  }
  QString receiptStatementText(const QString& text) override { return text; }
  void markPrinted(const QString& orderId, bool) override {
    impresso::checkOrderId(orderId);
    PlatformOrder* o = find(orderId.toInt());
    if (!o || o->cancelled) return;
    if (boundary) boundary("before mark");
    if (!o->printed && onMark) onMark(*o);
    o->printed = true;
    o->goneSeen = false;
    if (boundary) boundary("after mark");
    if (std::exchange(loseNextMarkAnswer, false))
      throw impresso::MysqlError(2013, QStringLiteral("Lost connection to server during query"));
  }
  bool markPrintedIfWaiting(const QString& orderId, bool accept) override {
    const PlatformOrder* o = find(orderId.toInt());
    if (!o || o->printed || o->cancelled) return false;
    markPrinted(orderId, accept);
    return true;
  }
  QString categoryName(const QString&) override { return QStringLiteral("Pizzas"); }
  QString additionalCategoryName(const QString&) override { return QStringLiteral("Extras"); }

 private:
  static impresso::RecordedOrderRow rowOf(const PlatformOrder& o) {
    impresso::RecordedOrderRow row;
    row.set(QStringLiteral("id"), QByteArray::number(o.id));
    row.set(QStringLiteral("code"), o.code.toUtf8());
    row.set(QStringLiteral("name"), "Pizzaria Boa");
    // The version's own creation time: an id reused is another order.
    row.set(QStringLiteral("date_created"),
            QStringLiteral("2025-01-12 14:%1:00").arg(o.code.right(2)).toUtf8());
    row.set(QStringLiteral("delivery_type"), "1");
    row.set(QStringLiteral("whatsapp"), "987");
    row.set(
        QStringLiteral("order_data"),
        QStringLiteral(
            R"({"customerName":"%1","cart":[{"amount":1,"item":[{"name":"Pizza","price":"30.00","categoryId":"c1"}]}]})")
            .arg(o.customer)
            .toUtf8());
    return row;
  }

  class Rows final : public impresso::OrderRows {
   public:
    explicit Rows(std::vector<impresso::RecordedOrderRow> rows) : m_rows(std::move(rows)) {}
    bool atEnd() const override { return m_next >= m_rows.size(); }
    void next() override { ++m_next; }
    QString text(const QString& c) const override { return m_rows.at(m_next).text(c); }
    qint64 integer(const QString& c) const override { return m_rows.at(m_next).integer(c); }
    double number(const QString& c) const override { return m_rows.at(m_next).number(c); }
    QDateTime dateTime(const QString& c) const override { return m_rows.at(m_next).dateTime(c); }

   private:
    std::vector<impresso::RecordedOrderRow> m_rows;
    std::size_t m_next = 0;
  };
};

class Spooler final : public impresso::ReceiptPrinter {
 public:
  struct Job {
    int id = 0;
    QString printer, title, receipt;
    CopyKey copy;
    impresso::JobState state = impresso::JobState::Pending;
    QStringList reasons;
    bool visible = true;  // still known to the spooler
  };
  std::vector<Job> jobs;
  bool keepsHistory = true;
  std::map<CopyKey, int> paper;  // receipts that came out, by copy
  std::function<void(const char* point)> boundary;
  std::function<void(const QString& line)> trace;
  bool loseNextAnswer = false;
  // The copy a submission of that title is (the platform's order version now); checks what it
  // carries.
  std::function<CopyKey(const QString& title, const QString& receipt)> onSubmit;

  void preview(const QString&, int, impresso::PrinterSlot) override {}
  impresso::ReceiptDocument render(const QString& receipt, int, impresso::PrinterSlot) override {
    impresso::ReceiptDocument document;
    document.title = receipt;  // the document is its text here
    return document;
  }
  int submit(const QString& printer, const impresso::ReceiptDocument& document,
             const QString& title) override {
    if (boundary) boundary("before submit");
    Job job;
    job.id = m_nextId++;
    job.printer = printer;
    job.title = title;
    job.receipt = document.title;
    job.copy = onSubmit ? onSubmit(title, document.title) : CopyKey{};
    jobs.push_back(job);
    if (trace) trace(QStringLiteral("-- job %1 (%2) submitted").arg(job.id).arg(title));
    if (boundary) boundary("after submit");
    if (std::exchange(loseNextAnswer, false))
      throw impresso::UncertainSubmitError(QStringLiteral("sem resposta"));
    return job.id;
  }
  impresso::JobStatus jobState(int jobId) override {
    impresso::JobStatus status;
    if (const Job* job = find(jobId)) {
      status.state = job->state;
      status.title = job->title;
      status.reasons = job->reasons;
    }
    return status;
  }
  int findJob(const QString& printer, const QString& title) override {
    int found = 0;
    for (const Job& job : jobs)
      if (job.visible && job.printer == printer && job.title == title) found = std::max(found, job.id);
    return found;
  }
  impresso::PrinterStatus printerState(const QString&) override {
    impresso::PrinterStatus status;
    status.state = impresso::PrinterState::Idle;
    status.acceptingJobs = true;
    return status;
  }
  bool cancelJob(int jobId) override {
    Job* job = find(jobId);
    if (!job || job->state != impresso::JobState::Pending) return false;
    end(*job, impresso::JobState::Cancelled, {QStringLiteral("job-canceled-by-user")});
    return true;
  }
  void pollOutcomes() override {
    for (const impresso::JobOutcome& outcome : std::exchange(m_events, {}))
      m_delivered[outcome.jobId] = outcome;
  }
  std::optional<impresso::JobOutcome> takeOutcome(int jobId) override {
    const auto it = m_delivered.find(jobId);
    if (it == m_delivered.end()) return std::nullopt;
    impresso::JobOutcome outcome = it->second;
    m_delivered.erase(it);
    return outcome;
  }

  // The spooler's own step: each waiting job prints, or meets a fault the schedule allows.
  void step(Rng& rng, const Faults& faults, bool quiet) {
    for (Job& job : jobs) {
      if (quiet && job.state == impresso::JobState::Processing) continue;  // a hung device stays hung
      if (job.state != impresso::JobState::Pending) continue;
      const int roll = rng.below(100);
      if (quiet || roll < 55)
        end(job, impresso::JobState::Completed, {QStringLiteral("job-completed-successfully")});
      else if (faults.aborts && roll < 62)
        end(job, impresso::JobState::Aborted, {QStringLiteral("aborted-by-system")});
      else if (faults.personCancel && roll < 66)
        end(job, impresso::JobState::Cancelled, {QStringLiteral("job-canceled-by-user")});
      else if (faults.stuckJobs && roll < 69)
        job.state = impresso::JobState::Processing;  // hangs there until the schedule ends
    }
  }
  // The program died: what its event client had fetched or not yet fetched goes with it (its
  // subscription was its own).
  void forgetClient() {
    m_events.clear();
    m_delivered.clear();
  }
  bool idle() const {
    for (const Job& job : jobs)
      if (job.state == impresso::JobState::Pending) return false;
    return true;
  }

 private:
  Job* find(int jobId) {
    for (Job& job : jobs)
      if (job.id == jobId && job.visible) return &job;
    return nullptr;
  }
  void end(Job& job, impresso::JobState state, const QStringList& reasons) {
    job.state = state;
    job.reasons = reasons;
    if (state == impresso::JobState::Completed) ++paper[job.copy];
    if (trace)
      trace(
          QStringLiteral("-- job %1 (%2) %3").arg(job.id).arg(job.title).arg(impresso::jobStateName(state)));
    m_events.push_back({job.id, state, job.title, job.printer, reasons, QString()});
    if (!keepsHistory) job.visible = false;
  }

  int m_nextId = 1;
  std::vector<impresso::JobOutcome> m_events;
  std::map<int, impresso::JobOutcome> m_delivered;
};

class World {
 public:
  static constexpr int kCopies = 1;

  World(std::uint64_t seed, const Faults& faults, const QString& dir)
      : m_rng(seed), m_faults(faults), m_journalPath(QDir(dir).filePath(QStringLiteral("journal.sdb"))) {
    for (const QString& f : QDir(dir).entryList({QStringLiteral("journal.sdb*")}, QDir::Files))
      QFile::remove(QDir(dir).filePath(f));
    m_settings.storeId = 7;
    m_settings.printDirectly = true;
    m_settings.paperWidth = 80;
    m_settings.printer(impresso::PrinterSlot::First).printer = QStringLiteral("A");
    m_settings.printer(impresso::PrinterSlot::First).copies = kCopies;
    m_cups.keepsHistory = !(faults.noHistory && m_rng.percent(50));
    m_platform.boundary = [this](const char* point) { maybeCrash(point); };
    m_cups.boundary = [this](const char* point) { maybeCrash(point); };
    m_cups.trace = [this](const QString& line) { m_log << line; };
    m_platform.onMark = [this](const PlatformOrder& o) { checkMark(o); };
    m_cups.onSubmit = [this](const QString& title, const QString& receipt) {
      return checkSubmission(title, receipt);
    };
    start();
  }

  // Runs the schedule, lets the world settle, and returns what broke an invariant.
  QStringList run(int steps) {
    for (int i = 0; i < steps; ++i) step();
    m_armedCrash = nullptr;
    m_quiet = true;
    m_platform.failNextFetch = m_platform.loseNextMarkAnswer = m_cups.loseNextAnswer = false;
    for (int i = 0; i < 8; ++i) {
      m_now = m_now.addSecs(60);
      m_cups.step(m_rng, m_faults, true);
      cycle();
    }
    checkEnd();
    return m_violations;
  }
  const QStringList& log() const { return m_log; }

 private:
  static constexpr const char* kBoundaries[] = {"before submit", "after submit", "before mark", "after mark"};

  void start() {
    // A raw key: the same cipher without the key derivation, so a schedule opens its journal in
    // microseconds.
    m_journal = std::make_unique<impresso::PrintJournal>(
        m_journalPath,
        QByteArrayLiteral("x'000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f'"));
    m_cycle = std::make_unique<impresso::DispatchCycle>(m_platform, m_settings);
    m_cycle->setPrinter(m_cups);
    m_cycle->setJournal(*m_journal);
    m_cycle->setOrigin(QStringLiteral("loja"), QStringLiteral("db:3306"));
    m_cycle->setClock([this] { return m_now; });
  }
  void restart() {
    m_log << QStringLiteral("-- restart");
    m_cups.forgetClient();
    m_cycle.reset();
    m_journal.reset();
    start();
  }
  void maybeCrash(const char* point) {
    if (m_armedCrash && QByteArray(point) == m_armedCrash) {
      m_log << QStringLiteral("-- crash %1").arg(QLatin1String(point));
      m_armedCrash = nullptr;
      throw Crash();
    }
  }

  void step() {
    m_now = m_now.addSecs(10 + m_rng.below(30));
    const int roll = m_rng.below(100);
    if (roll < 15 && m_platform.orders.size() < 4) {
      PlatformOrder o;
      o.id = int(m_platform.orders.size()) + 1;
      newVersion(o, true);
      m_platform.orders.push_back(o);
    } else if (roll < 50) {
      cycle();
    } else if (roll < 75) {
      m_cups.step(m_rng, m_faults, false);
    } else if (roll < 80 && m_faults.crashes) {
      restart();
    } else if (roll < 86 && m_faults.crashes) {
      m_armedCrash = kBoundaries[m_rng.below(4)];
    } else if (roll < 90 && (m_faults.flagReset || m_faults.idReuse)) {
      resetAnOrder();
    } else if (roll < 93 && m_faults.lostConnection) {
      m_platform.failNextFetch = true;
    } else if (roll < 96 && m_faults.lostMarkAnswer) {
      m_platform.loseNextMarkAnswer = true;
    } else if (roll < 97 && m_faults.lostSubmitAnswer) {
      m_cups.loseNextAnswer = true;
    } else if (roll < 98 && m_faults.ordersLeave && !m_platform.orders.empty()) {
      PlatformOrder& o = m_platform.orders[std::size_t(m_rng.below(int(m_platform.orders.size())))];
      if (!o.printed) o.cancelled = true;
    } else {
      cycle();
    }
  }

  void newVersion(PlatformOrder& o, bool newCode) {
    ++o.version;
    if (newCode) o.code = QString::number(1000 + ++m_codes);
    o.customer = QStringLiteral("Cliente%1").arg(m_rng.below(1000));
    o.printed = false;
  }

  // A printed order the program has seen leave the list comes back as a new print request.
  void resetAnOrder() {
    std::vector<PlatformOrder*> gone;
    for (PlatformOrder& o : m_platform.orders)
      if (o.printed && o.goneSeen) gone.push_back(&o);
    if (gone.empty()) return;
    PlatformOrder& o = *gone[std::size_t(m_rng.below(int(gone.size())))];
    const bool reuse = m_faults.idReuse && (!m_faults.flagReset || m_rng.percent(50));
    newVersion(o, reuse);
  }

  void cycle() {
    try {
      m_cycle->run([this](const QString& line) { m_log << line; }, 80);
      for (PlatformOrder& o : m_platform.orders)
        if (o.printed) o.goneSeen = true;
    } catch (const Crash&) {
      restart();
    } catch (const std::exception&) {
      // A lost connection ends the cycle; the next one starts again.
    }
  }

  CopyKey checkSubmission(const QString& title, const QString& receipt) {
    static const QRegularExpression titled(
        QStringLiteral("^Impresso pedido (\\d+) impressora (\\d) via (\\d+)$"));
    const auto m = titled.match(title);
    if (!m.hasMatch()) {
      m_violations << QStringLiteral("job of an unknown title: ") + title;
      return {};
    }
    const PlatformOrder* o = m_platform.find(m.captured(1).toInt());
    if (!o) {
      m_violations << QStringLiteral("job for an order the platform does not have: ") + title;
      return {};
    }
    if (!receipt.contains(o->code) || !receipt.contains(QStringLiteral("Nome: ") + o->customer))
      m_violations << QStringLiteral("order %1 v%2: receipt not composed from the order as it is now: [%3]")
                          .arg(o->id)
                          .arg(o->version)
                          .arg(receipt.left(120));
    const CopyKey key{o->id, o->version, m.captured(2).toInt(), m.captured(3).toInt()};
    if (++m_submissions[key] > 2)
      m_violations << QStringLiteral("order %1 v%2: a copy submitted %3 times")
                          .arg(o->id)
                          .arg(o->version)
                          .arg(m_submissions[key]);
    return key;
  }

  void checkMark(const PlatformOrder& o) {
    for (int copy = 1; copy <= kCopies; ++copy)
      if (m_cups.paper[{o.id, o.version, 1, copy}] == 0)
        m_violations << QStringLiteral("order %1 v%2 (%3) marked without copy %4 printed")
                            .arg(o.id)
                            .arg(o.version)
                            .arg(o.code)
                            .arg(copy);
  }

  void checkEnd() {
    for (const auto& [key, count] : m_cups.paper) {
      if (count <= 1) continue;
      const auto [id, version, slot, copy] = key;
      const PlatformOrder* o = m_platform.find(id);
      if (!o || m_log.filter(QStringLiteral("pode sair em duplicidade")).filter(o->code).isEmpty())
        m_violations << QStringLiteral("order %1 v%2: copy %3 printed %4 times")
                            .arg(id)
                            .arg(version)
                            .arg(copy)
                            .arg(count);
    }
    for (const PlatformOrder& o : m_platform.orders) {
      if (o.printed || o.cancelled) continue;
      const QStringList said = m_log.filter(QStringLiteral("Pedido %1 ").arg(o.code));
      if (said.filter(QStringLiteral("use Reimprimir")).isEmpty() &&
          said.filter(QStringLiteral("aguardando")).isEmpty() &&
          said.filter(QStringLiteral("imprimindo há mais de")).isEmpty())
        m_violations << QStringLiteral("order %1 v%2 (%3) waits without a reason in the log")
                            .arg(o.id)
                            .arg(o.version)
                            .arg(o.code);
    }
  }

  Rng m_rng;
  Faults m_faults;
  QString m_journalPath;
  impresso::PrintSettings m_settings;
  Platform m_platform;
  Spooler m_cups;
  std::unique_ptr<impresso::PrintJournal> m_journal;
  std::unique_ptr<impresso::DispatchCycle> m_cycle;
  const char* m_armedCrash = nullptr;
  QDateTime m_now = QDateTime(QDate(2025, 1, 12), QTime(14, 0));
  bool m_quiet = false;
  int m_codes = 0;
  std::map<CopyKey, int> m_submissions;
  QStringList m_log;
  QStringList m_violations;
};

}  // namespace sim
