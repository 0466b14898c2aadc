// Resident memory before and after 10,000 short dispatch cycles against the private MariaDB:
// odd cycles find no order, even cycles find one (put back between cycles and taken out of the
// print journal), compose its receipt, plan it in the journal, send the receipt statement through
// the benchmarks' lean spooler, submit it, mark it completed and printed, and log it. Target:
// VmRSS grows by no more than 2 MB over the 10,000 cycles, after a warm-up.
//
// Environment: IMPRESSO_BENCH_CYCLES (default 10000), IMPRESSO_BENCH_WARMUP (default 1000).
#include <QApplication>

#include "bench_support.h"
#include "build_config.h"
#include "db/sqlite_database.h"
#include "service/print_journal.h"
#include "support/temp_env.h"

using namespace impresso;

namespace {

constexpr long kTargetKb = 2 * 1024;

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  // As the program does at start-up: read the local time zone once.
  if (qEnvironmentVariableIsEmpty("TZ")) qputenv("TZ", ":/etc/localtime");
  QApplication app(argc, argv);
  const int cycles = bench::envInt("IMPRESSO_BENCH_CYCLES", 10000);
  const int warmup = bench::envInt("IMPRESSO_BENCH_WARMUP", 1000);
  try {
    testsupport::ScopedWorkDir work;
    testsupport::TestDatabase db;
    bench::insertStore(db);
    const int id = bench::insertOrders(db, 1).front();

    PrintService service;
    bench::connectService(service, db, QStringLiteral("Termica80"));
    bench::BareConnection bare(db);
    bench::LeanSpooler spooler;
    service.setReceiptPrinter(&spooler);
    // Each time the order is put back it is also taken out of the journal (through a second
    // connection to the service's file), so that it is printed again rather than only marked.
    SqliteDatabase journal(QString::fromLatin1(PrintJournal::kFileName), QByteArray(build::kDbPassword),
                           SqliteDatabase::Mode::OpenExisting);
    journal.exec(QStringLiteral("PRAGMA busy_timeout = 5000;"));
    long logLines = 0;
    const QByteArray putBack = QStringLiteral("UPDATE orders SET printed=0 WHERE id=%1").arg(id).toUtf8();
    const QString forget = QStringLiteral("DELETE FROM copies; DELETE FROM receipts; DELETE FROM orders;");
    int putBacks = 0;
    auto run = [&](int n) {
      for (int i = 0; i < n; ++i) {
        if (i % 2 == 0) {
          bare.exec(putBack);
          journal.exec(forget);
          ++putBacks;
        }
        service.runCycle([&](const QString&) { ++logLines; }, 80);
      }
    };

    run(warmup);
    const long before = bench::vmRssKb();
    bench::note(QStringLiteral("after %1 warm-up cycles: VmRSS %2 KiB").arg(warmup).arg(before));
    const int step = std::max(1, cycles / 10);
    const long receiptsBefore = spooler.submits, putBacksBefore = putBacks;
    QStringList series;
    for (int done = 0; done < cycles;) {
      const int n = std::min(step, cycles - done);
      run(n);
      done += n;
      series << QString::number(bench::vmRssKb() - before);
    }
    const long after = bench::vmRssKb();
    if (spooler.submits - receiptsBefore != putBacks - putBacksBefore || spooler.renders != spooler.submits)
      throw std::runtime_error("not every one-order cycle printed its receipt");
    if (bare.queryRows("SELECT id FROM orders WHERE NOT printed") != 0)
      throw std::runtime_error("the order was left unmarked");
    bench::note(
        QStringLiteral("growth every %1 cycles (KiB): %2").arg(step).arg(series.join(QStringLiteral(", "))));
    bench::figure(QStringLiteral("resident memory over %1 short cycles").arg(cycles),
                  QStringLiteral(
                      "VmRSS %1 KiB before, %2 KiB after, growth %3 KiB (target <= %4 KiB): %5; VmHWM %6 KiB")
                      .arg(before)
                      .arg(after)
                      .arg(after - before)
                      .arg(kTargetKb)
                      .arg(after - before <= kTargetKb ? QStringLiteral("met") : QStringLiteral("MISSED"))
                      .arg(bench::vmHwmKb()));
  } catch (const std::exception& e) {
    std::fprintf(stderr, "memory_bench: %s\n", e.what());
    return 1;
  }
  return 0;
}
