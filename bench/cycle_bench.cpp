// One dispatch cycle over 1,000 waiting orders against the private MariaDB, as orders per second
// and as a ratio to the bare statements the cycle must send, sent as the cycle sends them on a
// plain client connection: the orders statement, the receipt statement per receipt (prepared once
// per connection and executed again, as OrderDatabase keeps it) and the marking statement per
// order. The cycle's side includes its print journal (the service's own file, emptied between
// runs so that every timed cycle plans, prints and marks every order); the printer is the
// benchmarks' lean spooler, which sends the receipt statement as the print job does and completes
// every job at once. Target: the cycle at most 1.3 times the bare statements.
//
// Where the time goes: the same cycle with the journal in memory, and the journal's calls for
// one order timed alone on a file of their own. Then the cycle printing for real through CUPS to
// the "Termica80" PDF queue, run again at the service's interval until CUPS completed every job
// and every order was marked.
//
// Environment: IMPRESSO_BENCH_ORDERS (default 1000), IMPRESSO_BENCH_RUNS (default 7),
// IMPRESSO_BENCH_PRINT_ORDERS (orders of the real-printing cycle, default the same; 0 skips it),
// IMPRESSO_BENCH_PRINT_INTERVAL_MS (pause after each printing cycle, default the service's 10 s).
#include <QApplication>
#include <QFile>
#include <QThread>
#include <map>

#include "bench_support.h"
#include "build_config.h"
#include "db/sqlite_database.h"
#include "orders/order_database.h"
#include "orders/order_statements.h"
#include "service/dispatch_cycle.h"
#include "service/print_journal.h"
#include "service/service_runner.h"
#include "settings/print_settings.h"
#include "support/cups_queues.h"
#include "support/temp_env.h"

using namespace impresso;

namespace {

constexpr double kTargetRatio = 1.3;
const QString kQueue = QStringLiteral("Termica80");

// The server's statement counters, to show what a cycle sent. The reading itself is one select.
std::map<QString, long long> serverCounters(bench::BareConnection& bare) {
  std::map<QString, long long> out;
  for (const auto& row :
       bare.queryAll("SELECT VARIABLE_NAME, VARIABLE_VALUE FROM information_schema.GLOBAL_STATUS WHERE "
                     "VARIABLE_NAME IN "
                     "('COM_SELECT','COM_UPDATE','COM_STMT_PREPARE','COM_STMT_EXECUTE','COM_STMT_CLOSE')"))
    out[row.value(0).toLower()] = row.value(1).toLongLong();
  return out;
}

QString perSecond(int orders, double seconds) { return QString::number(orders / seconds, 'f', 0); }
QString secs(double s) { return QString::number(s, 'f', 3) + QStringLiteral(" s"); }
QString us(double s) { return QString::number(s * 1e6, 'f', 0) + QStringLiteral(" us"); }

// The journal's calls for one order in the order the cycle makes them when every job completes
// within the cycle, each timed alone over every order.
struct JournalSteps {
  static constexpr int kSteps = 6;
  static constexpr const char* kNames[kSteps] = {
      "copies (before planning)",   "plan (1 transaction)",
      "copies (before submitting)", "markSubmitted (1 transaction)",
      "copies (follow-up)",         "recordCompleted with the marking (1 transaction)"};
  bench::Timing step[kSteps];
  bench::Timing total() const {
    bench::Timing t;
    for (const bench::Timing& s : step) t += s;
    return t;
  }
};

JournalSteps timeJournal(const QString& path, const std::vector<std::pair<QString, QString>>& receipts) {
  if (path != QLatin1String(PrintJournal::kInMemory)) {
    for (const QString& suffix : {QString(), QStringLiteral("-wal"), QStringLiteral("-shm")})
      QFile::remove(path + suffix);
  }
  PrintJournal journal(path, QByteArray(build::kDbPassword));
  JournalSteps steps;
  qint64 jobId = 0;
  for (const auto& [orderId, receipt] : receipts) {
    steps.step[0] += bench::timed([&] { journal.copies(orderId); });
    steps.step[1] += bench::timed([&] { journal.plan(orderId, PrinterSlot::First, 1, receipt); });
    steps.step[2] += bench::timed([&] { journal.copies(orderId); });
    steps.step[3] += bench::timed([&] { journal.markSubmitted(orderId, PrinterSlot::First, 1, ++jobId); });
    steps.step[4] += bench::timed([&] { journal.copies(orderId); });
    steps.step[5] += bench::timed([&] { journal.recordCompleted(orderId, {{PrinterSlot::First, 1}}, true); });
  }
  for (const auto& [orderId, receipt] : receipts) {
    const auto order = journal.order(orderId);
    if (!order || !order->marked.isValid())
      throw std::runtime_error("journal alone: an order was not marked");
  }
  return steps;
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  // As the program does at start-up: read the local time zone once.
  if (qEnvironmentVariableIsEmpty("TZ")) qputenv("TZ", ":/etc/localtime");
  QApplication app(argc, argv);
  const int count = bench::envInt("IMPRESSO_BENCH_ORDERS", 1000);
  const int runs = std::max(1, bench::envInt("IMPRESSO_BENCH_RUNS", 7));
  const int printCount = bench::envInt("IMPRESSO_BENCH_PRINT_ORDERS", count);
  const int printIntervalMs = bench::envInt("IMPRESSO_BENCH_PRINT_INTERVAL_MS", ServiceRunner::kIntervalMs);
  try {
    testsupport::ScopedWorkDir work;
    work.installTemplate();
    testsupport::TestDatabase db;
    bench::insertStore(db);
    const std::vector<int> ids = bench::insertOrders(db, count);

    PrintService service;
    bench::connectService(service, db, kQueue);
    bench::BareConnection bare(db);

    std::vector<QByteArray> receipts;  // the texts the receipt statement sent, for the bare side
    bool capture = false;
    bench::LeanSpooler spooler;
    spooler.onRender = [&](const QString& text) {
      if (capture) receipts.push_back(text.toUtf8());
    };
    service.setReceiptPrinter(&spooler);

    // A second connection to the service's journal file: it empties the journal between runs
    // (an order completed there would only be marked, not printed again) and counts what the
    // cycle wrote.
    SqliteDatabase journalFile(QString::fromLatin1(PrintJournal::kFileName), QByteArray(build::kDbPassword),
                               SqliteDatabase::Mode::OpenExisting);
    journalFile.exec(QStringLiteral("PRAGMA busy_timeout = 5000;"));
    auto emptyJournal = [&] {
      journalFile.exec(QStringLiteral("DELETE FROM copies; DELETE FROM receipts; DELETE FROM orders;"));
    };
    auto journalMarked = [&] {
      return int(journalFile
                     .query(QStringLiteral("SELECT count(*) FROM orders WHERE marked_at IS NOT NULL AND "
                                           "completed_at IS NOT NULL"))
                     ->integerAt(0));
    };

    // The same cycle (same connection, settings and spooler) with its journal in memory, new for
    // every run.
    DispatchCycle memoryCycle(service.orderDatabase(), service.printSettings());
    memoryCycle.setPrinter(spooler);
    std::unique_ptr<PrintJournal> memoryJournal;
    auto freshMemoryJournal = [&] {
      memoryJournal = std::make_unique<PrintJournal>(QString::fromLatin1(PrintJournal::kInMemory),
                                                     QByteArray(build::kDbPassword));
      memoryCycle.setJournal(*memoryJournal);
    };

    int logLines = 0;
    auto log = [&](const QString&) { ++logLines; };
    auto reset = [&] { bare.exec("UPDATE orders SET printed=0, status=1"); };
    auto unmarked = [&] { return bare.queryRows("SELECT id FROM orders WHERE NOT printed"); };
    auto expectAllMarked = [&](const char* what) {
      const int left = unmarked();
      if (left != 0)
        throw std::runtime_error(std::string(what) + ": " + std::to_string(left) + " orders left unmarked");
    };
    // Runs one cycle and checks that it rendered, submitted, followed and logged every order.
    auto checkedCycle = [&](const char* what, const std::function<void()>& cycle) {
      const long renders = spooler.renders, submits = spooler.submits, states = spooler.stateQueries;
      const int lines = logLines;
      const bench::Timing t = bench::timed(cycle);
      expectAllMarked(what);
      if (spooler.renders - renders != count || spooler.submits - submits != count ||
          spooler.stateQueries - states != count || logLines - lines != count)
        throw std::runtime_error(std::string(what) +
                                 ": not every order was rendered, submitted, followed and logged");
      return t;
    };
    auto fileCycle = [&] { return checkedCycle("cycle", [&] { service.runCycle(log, 80); }); };
    auto memoryCycleRun = [&] {
      return checkedCycle("cycle with the journal in memory", [&] { memoryCycle.run(log, 80); });
    };

    const QByteArray ordersSql = sql::ordersStatement(bench::kStoreId).toUtf8();
    std::vector<QByteArray> marks;
    for (int id : ids)
      marks.push_back(
          sql::markPrintedStatement(service.printSettings().receiveAutomatically, QString::number(id))
              .toUtf8());
    auto bareRun = [&] {
      if (bare.queryRows(ordersSql) != count) throw std::runtime_error("bare: orders statement row count");
      for (int i = 0; i < count; ++i) {
        bare.receiptReused(receipts[static_cast<std::size_t>(i)]);
        bare.exec(marks[static_cast<std::size_t>(i)]);
      }
    };

    bench::note(QStringLiteral("orders: %1, runs: %2, load average before: %3")
                    .arg(count)
                    .arg(runs)
                    .arg(bench::loadAverage()));

    // Warm-up: the first cycle also captures the receipt texts for the bare statements and shows
    // the statements a cycle sends.
    reset();
    capture = true;
    const auto before = serverCounters(bare);
    fileCycle();
    const auto after = serverCounters(bare);
    capture = false;
    if (static_cast<int>(receipts.size()) != count || journalMarked() != count)
      throw std::runtime_error("warm-up cycle: receipts or journal entries missing");
    QStringList sent;
    for (const auto& [name, value] : after)
      sent << QStringLiteral("%1 %2").arg(name).arg(value - before.at(name) -
                                                    (name == QStringLiteral("com_select")));
    bench::note(
        QStringLiteral("statements the first cycle sent (server counters; com_select counts the orders "
                       "statement, the receipt statements and the two category lookups): ") +
        sent.join(QStringLiteral(", ")));
    // The receipts as the journal keeps them, for the journal-alone timing below.
    std::vector<std::pair<QString, QString>> journalReceipts;
    {
      auto q = journalFile.query(QStringLiteral("SELECT order_id, receipt FROM receipts ORDER BY order_id"));
      for (; !q->eof(); q->next())
        journalReceipts.emplace_back(q->text(QStringLiteral("order_id")), q->text(QStringLiteral("receipt")));
    }
    reset();
    bareRun();
    reset();
    freshMemoryJournal();
    memoryCycleRun();

    std::vector<double> cycleWall, cycleCpu, bareWall, bareCpu, memWall, memCpu;
    for (int r = 0; r < runs; ++r) {
      reset();
      const bench::Timing b = bench::timed(bareRun);
      expectAllMarked("bare statements");
      reset();
      emptyJournal();
      const bench::Timing c = fileCycle();
      if (journalMarked() != count) throw std::runtime_error("cycle: journal entries missing");
      reset();
      freshMemoryJournal();
      const bench::Timing m = memoryCycleRun();
      bareWall.push_back(b.wall);
      bareCpu.push_back(b.cpu);
      cycleWall.push_back(c.wall);
      cycleCpu.push_back(c.cpu);
      memWall.push_back(m.wall);
      memCpu.push_back(m.cpu);
      bench::note(QStringLiteral("run %1: bare %2 (client CPU %3), cycle %4 (client CPU %5), ratio %6; "
                                 "cycle with the journal in memory %7 (client CPU %8), ratio %9")
                      .arg(r + 1)
                      .arg(secs(b.wall), secs(b.cpu), secs(c.wall), secs(c.cpu))
                      .arg(c.wall / b.wall, 0, 'f', 2)
                      .arg(secs(m.wall), secs(m.cpu))
                      .arg(m.wall / b.wall, 0, 'f', 2));
    }
    std::vector<double> ratios, memRatios;
    for (std::size_t i = 0; i < cycleWall.size(); ++i) {
      ratios.push_back(cycleWall[i] / bareWall[i]);
      memRatios.push_back(memWall[i] / bareWall[i]);
    }
    const bench::Stats bw = bench::stats(bareWall), cw = bench::stats(cycleWall), cc = bench::stats(cycleCpu),
                       bc = bench::stats(bareCpu), mw = bench::stats(memWall), mc = bench::stats(memCpu),
                       ratio = bench::stats(ratios), memRatio = bench::stats(memRatios);
    bench::figure(
        QStringLiteral("bare statements, %1 orders (receipt statement prepared once)").arg(count),
        QStringLiteral("median %1 (%2 statements/s), best %3; client CPU median %4")
            .arg(secs(bw.median), perSecond(2 * count + 1, bw.median), secs(bw.min), secs(bc.median)));
    bench::figure(QStringLiteral("cycle with the print journal, lean spooler, %1 orders").arg(count),
                  QStringLiteral("median %1 = %2 orders/s, best %3 = %4 orders/s; client CPU median %5")
                      .arg(secs(cw.median), perSecond(count, cw.median), secs(cw.min),
                           perSecond(count, cw.min), secs(cc.median)));
    bench::figure(
        QStringLiteral("cycle's own work per order"),
        QStringLiteral("%1 us wall over the bare statements, %2 us client CPU over theirs (medians)")
            .arg((cw.median - bw.median) / count * 1e6, 0, 'f', 0)
            .arg((cc.median - bc.median) / count * 1e6, 0, 'f', 0));
    bench::figure(QStringLiteral("cycle / bare statements"),
                  QStringLiteral("%1 (median of %2 paired runs; range %3 to %4; target <= %5): %6")
                      .arg(ratio.median, 0, 'f', 2)
                      .arg(runs)
                      .arg(ratio.min, 0, 'f', 2)
                      .arg(ratio.max, 0, 'f', 2)
                      .arg(kTargetRatio)
                      .arg(ratio.median <= kTargetRatio ? QStringLiteral("met") : QStringLiteral("MISSED")));
    bench::figure(QStringLiteral("cycle with the journal in memory"),
                  QStringLiteral("median %1 (client CPU %2); / bare %3 (range %4 to %5)")
                      .arg(secs(mw.median), secs(mc.median))
                      .arg(memRatio.median, 0, 'f', 2)
                      .arg(memRatio.min, 0, 'f', 2)
                      .arg(memRatio.max, 0, 'f', 2));
    bench::figure(QStringLiteral("journal file's share of the cycle"),
                  QStringLiteral("%1 % of the wall time (%2 per order), %3 us client CPU per order (medians, "
                                 "file against memory)")
                      .arg((cw.median - mw.median) / cw.median * 100, 0, 'f', 0)
                      .arg(us((cw.median - mw.median) / count))
                      .arg((cc.median - mc.median) / count * 1e6, 0, 'f', 0));

    // The journal's calls for one order, alone: 4 write transactions and 3 reads of the order's
    // copies, on a file of their own and in memory.
    for (const bool inMemory : {false, true}) {
      const JournalSteps steps = timeJournal(inMemory ? QString::fromLatin1(PrintJournal::kInMemory)
                                                      : work.filePath(QStringLiteral("alone.sdb")),
                                             journalReceipts);
      const double n = double(journalReceipts.size());
      QStringList parts;
      for (int i = 0; i < JournalSteps::kSteps; ++i)
        parts << QStringLiteral("%1 %2 (CPU %3)")
                     .arg(QString::fromLatin1(JournalSteps::kNames[i]), us(steps.step[i].wall / n),
                          us(steps.step[i].cpu / n));
      bench::figure(
          QStringLiteral("journal calls per order, alone, %1").arg(inMemory ? "in memory" : "file"),
          QStringLiteral("%1 wall, %2 CPU: %3")
              .arg(us(steps.total().wall / n), us(steps.total().cpu / n), parts.join(QStringLiteral("; "))));
    }

    if (printCount > 0) {
      // The same cycle printing each receipt through the template and CUPS to the PDF queue;
      // orders are marked when CUPS completed their jobs, at the end of the cycle or a later one.
      bare.exec("UPDATE orders SET printed=1");
      if (printCount < count)
        bare.exec(
            QStringLiteral("UPDATE orders SET printed=0 ORDER BY id LIMIT %1").arg(printCount).toUtf8());
      else
        reset();
      emptyJournal();
      const int n = std::min(printCount, count);
      service.setReceiptPrinter(nullptr);
      const int pdfsBefore = static_cast<int>(printtest::queuePdfs(kQueue).size());
      const double start = bench::wallSeconds();
      const bench::Timing first = bench::timed([&] { service.runCycle(log, 80); });
      const int leftAfterFirst = unmarked();
      bench::Timing later;
      int cycles = 1;
      for (int left = leftAfterFirst; left > 0; left = unmarked(), ++cycles) {
        if (bench::wallSeconds() - start > 3 * 3600)
          throw std::runtime_error("printing cycle: orders still unmarked after 3 h");
        QThread::msleep(static_cast<unsigned long>(printIntervalMs));
        later += bench::timed([&] { service.runCycle(log, 80); });
      }
      const double allMarked = bench::wallSeconds() - start;
      if (journalMarked() != n) throw std::runtime_error("printing cycle: journal entries missing");
      const int pdfs =
          static_cast<int>(printtest::waitForPdfs(kQueue, pdfsBefore + n, 600 * 1000).size()) - pdfsBefore;
      bench::figure(
          QStringLiteral("cycle printing to the \"%1\" queue, %2 orders").arg(kQueue).arg(n),
          QStringLiteral("first cycle %1 = %2 orders/s (client CPU %3 = %4 ms per order), %5 times the "
                         "bare statements' median time per order; %6 orders marked by it")
              .arg(secs(first.wall), perSecond(n, first.wall), secs(first.cpu))
              .arg(first.cpu / n * 1e3, 0, 'f', 1)
              .arg((first.wall / n) / (bw.median / count), 0, 'f', 1)
              .arg(n - leftAfterFirst));
      bench::figure(
          QStringLiteral("printing cycle until every order was marked"),
          QStringLiteral("%1 cycles (%2 ms pause after each), every order marked %3 after the first "
                         "cycle started; the later cycles took %4 (client CPU %5); %6 PDFs written")
              .arg(cycles)
              .arg(printIntervalMs)
              .arg(secs(allMarked), secs(later.wall), secs(later.cpu))
              .arg(pdfs));
    }
    bench::note(QStringLiteral("load average after: %1").arg(bench::loadAverage()));
  } catch (const std::exception& e) {
    std::fprintf(stderr, "cycle_bench: %s\n", e.what());
    return 1;
  }
  return 0;
}
