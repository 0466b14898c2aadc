// One dispatch cycle over 1,000 waiting orders against the private MariaDB, as orders per second
// and as a ratio to the bare statements the cycle must send: the orders statement, one receipt
// statement per receipt and one marking statement per order, run alone on a plain client
// connection. Target: the cycle at most 1.3 times the bare statements when the printer queue is
// left out (the print-job hook runs the receipt statement as the print job does and stops
// there). The same cycle printing for real to the "Termica80" PDF queue is reported as well.
//
// Environment: IMPRESSO_BENCH_ORDERS (default 1000), IMPRESSO_BENCH_RUNS (default 7),
// IMPRESSO_BENCH_PRINT_ORDERS (orders of the real-printing cycle, default the same; 0 skips it).
#include <QApplication>
#include <map>

#include "bench_support.h"
#include "orders/order_database.h"
#include "orders/order_statements.h"
#include "service/print_job.h"
#include "settings/print_settings.h"
#include "support/cups_queues.h"
#include "support/recording_printer.h"
#include "support/temp_env.h"

using namespace impresso;

namespace {

constexpr double kTargetRatio = 1.3;
const QString kQueue = QStringLiteral("Termica80");

int envInt(const char* name, int fallback) {
  bool ok = false;
  const int v = qEnvironmentVariableIntValue(name, &ok);
  return ok ? v : fallback;
}

struct Timing {
  double wall = 0, cpu = 0;
};

template <class F>
Timing timed(F&& f) {
  const double w0 = bench::wallSeconds(), c0 = bench::cpuSeconds();
  f();
  return {bench::wallSeconds() - w0, bench::cpuSeconds() - c0};
}

// The server's statement counters, to show what a cycle sent. The reading itself is one select.
std::map<QString, long long> serverCounters(bench::BareConnection& bare) {
  std::map<QString, long long> out;
  for (const auto& row : bare.queryAll(
           "SELECT VARIABLE_NAME, VARIABLE_VALUE FROM information_schema.GLOBAL_STATUS WHERE VARIABLE_NAME IN "
           "('COM_SELECT','COM_UPDATE','COM_STMT_PREPARE','COM_STMT_EXECUTE','COM_STMT_CLOSE')"))
    out[row.value(0).toLower()] = row.value(1).toLongLong();
  return out;
}

QString perSecond(int orders, double seconds) { return QString::number(orders / seconds, 'f', 0); }
QString secs(double s) { return QString::number(s, 'f', 3) + QStringLiteral(" s"); }

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  // As the program does at start-up: read the local time zone once.
  if (qEnvironmentVariableIsEmpty("TZ")) qputenv("TZ", ":/etc/localtime");
  QApplication app(argc, argv);
  const int count = envInt("IMPRESSO_BENCH_ORDERS", 1000);
  const int runs = std::max(1, envInt("IMPRESSO_BENCH_RUNS", 7));
  const int printCount = envInt("IMPRESSO_BENCH_PRINT_ORDERS", count);
  try {
    testsupport::ScopedWorkDir work;
    work.installTemplate();
    testsupport::TestDatabase db;
    bench::insertStore(db);
    const std::vector<int> ids = bench::insertOrders(db, count);

    PrintService service;
    bench::connectService(service, db, kQueue);
    bench::BareConnection bare(db);

    // The print job's statement and nothing after it: no report, no queue.
    std::vector<QByteArray> receipts;
    bool capture = false;
    int printed = 0;
    testsupport::RecordingPrinter spooler;
    spooler.onRender = [&](const QString& receipt) {
      const QString text = asteriskToBold(receipt);
      if (service.orderDatabase().fetchReceiptText(text).size() != text.size())
        throw Error(QStringLiteral("receipt statement"));
      if (capture) receipts.push_back(text.toUtf8());
      ++printed;
    };
    service.setReceiptPrinter(&spooler);
    int logLines = 0;
    auto cycle = [&] { service.runCycle([&](const QString&) { ++logLines; }, 80); };
    auto reset = [&] { bare.exec("UPDATE orders SET printed=0, status=1"); };
    auto expectAllMarked = [&](const char* what) {
      const int left = bare.queryRows("SELECT id FROM orders WHERE NOT printed");
      if (left != 0) throw std::runtime_error(std::string(what) + ": " + std::to_string(left) + " orders left unmarked");
    };

    const QByteArray ordersSql = sql::ordersStatement(bench::kStoreId).toUtf8();
    std::vector<QByteArray> marks;
    for (int id : ids)
      marks.push_back(
          sql::markPrintedStatement(service.printSettings().autoAccept, QString::number(id)).toUtf8());
    auto bareRun = [&](bool reuse) {
      if (bare.queryRows(ordersSql) != count) throw std::runtime_error("bare: orders statement row count");
      for (int i = 0; i < count; ++i) {
        if (reuse)
          bare.receiptReused(receipts[static_cast<std::size_t>(i)]);
        else
          bare.receipt(receipts[static_cast<std::size_t>(i)]);
        bare.exec(marks[static_cast<std::size_t>(i)]);
      }
    };

    bench::note(QStringLiteral("orders: %1, runs: %2, load average before: %3").arg(count).arg(runs).arg(bench::loadAverage()));

    // Warm-up: the first cycle also captures the receipt texts for the bare statements.
    reset();
    capture = true;
    const auto before = serverCounters(bare);
    cycle();
    const auto after = serverCounters(bare);
    capture = false;
    expectAllMarked("warm-up cycle");
    if (printed != count || static_cast<int>(receipts.size()) != count || logLines != count)
      throw std::runtime_error("warm-up cycle: receipts or log lines missing");
    QStringList sent;
    for (const auto& [name, value] : after)
      sent << QStringLiteral("%1 %2").arg(name).arg(value - before.at(name) - (name == QStringLiteral("com_select")));
    bench::note(QStringLiteral("statements one cycle sent (server counters; com_select counts the orders statement, "
                               "the receipt statements and the two category lookups): ") +
                sent.join(QStringLiteral(", ")));
    reset();
    bareRun(false);

    std::vector<double> cycleWall, cycleCpu, bareWall, bareCpu, reusedWall;
    for (int r = 0; r < runs; ++r) {
      reset();
      const Timing b = timed([&] { bareRun(false); });
      expectAllMarked("bare statements");
      reset();
      printed = 0;
      const Timing c = timed(cycle);
      expectAllMarked("cycle");
      if (printed != count) throw std::runtime_error("cycle: receipts missing");
      reset();
      const Timing u = timed([&] { bareRun(true); });
      bareWall.push_back(b.wall);
      bareCpu.push_back(b.cpu);
      cycleWall.push_back(c.wall);
      cycleCpu.push_back(c.cpu);
      reusedWall.push_back(u.wall);
      bench::note(QStringLiteral("run %1: bare %2 (client CPU %3), cycle %4 (client CPU %5), ratio %6; "
                                 "bare with the receipt statement prepared once %7")
                      .arg(r + 1)
                      .arg(secs(b.wall), secs(b.cpu), secs(c.wall), secs(c.cpu))
                      .arg(c.wall / b.wall, 0, 'f', 2)
                      .arg(secs(u.wall)));
    }
    std::vector<double> ratios;
    for (std::size_t i = 0; i < cycleWall.size(); ++i) ratios.push_back(cycleWall[i] / bareWall[i]);
    const bench::Stats bw = bench::stats(bareWall), cw = bench::stats(cycleWall), cc = bench::stats(cycleCpu),
                       bc = bench::stats(bareCpu), uw = bench::stats(reusedWall), ratio = bench::stats(ratios);
    bench::figure(QStringLiteral("bare statements, %1 orders").arg(count),
                  QStringLiteral("median %1 (%2 statements/s), best %3; client CPU median %4")
                      .arg(secs(bw.median), perSecond(2 * count + 1, bw.median), secs(bw.min), secs(bc.median)));
    bench::figure(QStringLiteral("cycle without the queue, %1 orders").arg(count),
                  QStringLiteral("median %1 = %2 orders/s, best %3 = %4 orders/s; client CPU median %5")
                      .arg(secs(cw.median), perSecond(count, cw.median), secs(cw.min), perSecond(count, cw.min),
                           secs(cc.median)));
    bench::figure(QStringLiteral("cycle's own work per order"),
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
    bench::figure(QStringLiteral("cycle / bare with the receipt statement prepared once"),
                  QStringLiteral("%1 (medians; bare median %2)").arg(cw.median / uw.median, 0, 'f', 2).arg(secs(uw.median)));

    if (printCount > 0) {
      // The same cycle printing each receipt through the template on the PDF queue.
      bare.exec("UPDATE orders SET printed=1");
      if (printCount < count)
        bare.exec(QStringLiteral("UPDATE orders SET printed=0 ORDER BY id LIMIT %1").arg(printCount).toUtf8());
      else
        reset();
      const int n = std::min(printCount, count);
      service.setReceiptPrinter(nullptr);
      const int pdfsBefore = static_cast<int>(printtest::queuePdfs(kQueue).size());
      const Timing c = timed(cycle);
      expectAllMarked("printing cycle");
      const double w0 = bench::wallSeconds();
      printtest::waitForPdfs(kQueue, pdfsBefore + n, 3 * 3600 * 1000);
      const double drained = bench::wallSeconds() - w0;
      bench::figure(QStringLiteral("cycle printing to the \"%1\" queue, %2 orders").arg(kQueue).arg(n),
                    QStringLiteral("%1 = %2 orders/s (client CPU %3), ratio %4 to the bare statements (median, "
                                   "scaled to %5 orders); the queue wrote the %5 PDFs %6 after the cycle ended")
                        .arg(secs(c.wall), perSecond(n, c.wall), secs(c.cpu))
                        .arg((c.wall / n) / (bw.median / count), 0, 'f', 1)
                        .arg(n)
                        .arg(secs(drained)));
    }
    bench::note(QStringLiteral("load average after: %1").arg(bench::loadAverage()));
  } catch (const std::exception& e) {
    std::fprintf(stderr, "cycle_bench: %s\n", e.what());
    return 1;
  }
  return 0;
}
