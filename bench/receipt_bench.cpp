// One typical receipt: composed from a real order row of the private MariaDB (category names
// from the remote lookups, cached after the first), rendered to PDF through the receipt template
// as the print job does, and both together; and the same receipt as the ESC/POS bytes of a printer
// without a driver. Target: compose plus render under 10 ms.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <map>

#include "bench_support.h"
#include "orders/order_database.h"
#include "orders/order_statements.h"
#include "platform/store_folder.h"
#include "receipt/escpos_encoder.h"
#include "receipt/receipt_composer.h"
#include "reports/report_data.h"
#include "reports/report_service.h"
#include "service/receipt_renderer.h"
#include "support/temp_env.h"

using namespace impresso;

namespace {

// The compose and render target checked at the end of main against the median wall time; a median
// of exactly 10 ms is reported as MISSED, since only a value strictly below counts as met.
constexpr double kTargetMs = 10.0;

// Everything the benchmarks share, set up once.
struct Receipts {
  testsupport::ScopedWorkDir work;
  testsupport::TestDatabase db;
  OrderDatabase orderDatabase{[] { return bench::kStoreId; }};
  std::unique_ptr<MysqlQuery> orders;  // the orders statement, on the typical order
  PrintSettings settings;
  QString text;  // the receipt text composed once, for the render benchmark
  QString pdf;

  // The template, the store and the single order go in before connecting, and the orders statement
  // is opened only after the settings carry the store id; any throw here reaches main's catch,
  // which exits with 1.
  Receipts() {
    work.installTemplate();
    bench::insertStore(db);
    bench::insertOrders(db, 1);
    const auto p = db.params();
    ConnectionSettings connection;
    connection.server = p.host;
    connection.port = QString::number(p.port);
    connection.database = db.name();
    connection.username = p.user;
    connection.password = p.password;
    orderDatabase.connect(true, connection);
    settings.storeId = bench::kStoreId;
    settings.additionalsLayout = AdditionalsLayout::OnePerLine;
    settings.paperWidth = 80;
    orders = orderDatabase.openQuery(sql::ordersStatement(bench::kStoreId));
    if (orders->eof()) throw std::runtime_error("the typical order was not selected");
    // Composed once so the render and ESC/POS benchmarks time only rendering or encoding, never
    // composition.
    text = compose();
    pdf = work.filePath(QStringLiteral("receipt.pdf"));
  }

  // Each call parses the current row's order_data JSON again and composes from that row, so every
  // iteration of the compose benchmarks repeats both steps on the same order.
  QString compose() {
    const std::unique_ptr<Order> order = Order::fromJson(orders->text(QStringLiteral("order_data")));
    return receiptText(
        composeReceipt(*orders, *order, ReceiptOptions::of(settings, 80, false), orderDatabase));
  }

  // What the receipt renderer does with the text, with a PDF file in place of the printer.
  void render(const QString& receipt) {
    // Parent of the report service, destroyed when the call returns, so every render sets up and
    // tears down a fresh service.
    QObject owner;
    // A one-field, one-row query named as the template expects, holding the receipt after
    // asteriskToBold.
    MemoryQuery query(QStringLiteral("qryComprovante"), {QStringLiteral("comprovante")},
                      {{asteriskToBold(receipt)}});
    ReportService service(&owner);
    service.prepare(&query, kTemplateFileName);
    // Every call overwrites the same file, which is why BM_RenderReceiptPdf can read its size once
    // after the loop.
    service.exportPdf(pdf);
  }
};

// Set in main before the benchmarks run and cleared after Shutdown; the benchmarks dereference it
// without a check, so they run only in between.
Receipts* gReceipts = nullptr;

void BM_ComposeReceipt(benchmark::State& state) {
  for (auto _ : state) {
    QString text = gReceipts->compose();
    benchmark::DoNotOptimize(text);
  }
  // Counts "\r\n" separators in the precomposed text, so a final line without one is not counted:
  // "A\r\nB" gives 1.
  state.counters["lines"] = static_cast<double>(gReceipts->text.count(QStringLiteral("\r\n")));
}

void BM_RenderReceiptPdf(benchmark::State& state) {
  for (auto _ : state) gReceipts->render(gReceipts->text);
  state.counters["pdf_bytes"] = static_cast<double>(QFileInfo(gReceipts->pdf).size());
}

void BM_ComposeAndRenderReceipt(benchmark::State& state) {
  for (auto _ : state) gReceipts->render(gReceipts->compose());
}

void BM_EncodeEscPos(benchmark::State& state) {
  // Keeps the size from the last iteration; since the same text is encoded each time, every
  // iteration gives the same size.
  qsizetype bytes = 0;
  for (auto _ : state) {
    const QByteArray job = encodeEscPos(gReceipts->text, 0);
    bytes = job.size();
    benchmark::DoNotOptimize(job.constData());
  }
  state.counters["escpos_bytes"] = static_cast<double>(bytes);
}

void BM_ComposeAndEncodeEscPos(benchmark::State& state) {
  for (auto _ : state) {
    const QByteArray job = encodeEscPos(gReceipts->compose(), 0);
    benchmark::DoNotOptimize(job.constData());
  }
}

// Supplies the "min" aggregate that main prints as the best wall time.
double minOf(const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); }

void registerAll() {
  for (auto* b : {benchmark::RegisterBenchmark("BM_ComposeReceipt", BM_ComposeReceipt),
                  benchmark::RegisterBenchmark("BM_RenderReceiptPdf", BM_RenderReceiptPdf),
                  benchmark::RegisterBenchmark("BM_ComposeAndRenderReceipt", BM_ComposeAndRenderReceipt),
                  benchmark::RegisterBenchmark("BM_EncodeEscPos", BM_EncodeEscPos),
                  benchmark::RegisterBenchmark("BM_ComposeAndEncodeEscPos", BM_ComposeAndEncodeEscPos)}) {
    // With aggregates only, each benchmark reports per-repetition statistics such as the median
    // and this min, both of which main reads back from the reporter.
    b->Unit(benchmark::kMillisecond)
        ->Repetitions(7)
        ->ReportAggregatesOnly(true)
        ->ComputeStatistics("min", minOf);
    b->MinTime(0.5);
  }
}

// Keeps the aggregates for the figure lines printed at the end.
class Reporter : public benchmark::ConsoleReporter {
 public:
  // Plain text: scripts/bench reads the output through a pipe.
  Reporter() : ConsoleReporter(OO_Tabular) {}
  struct Times {
    double realMs = 0, cpuMs = 0;
  };
  std::map<std::string, std::map<std::string, Times>> results;  // name -> aggregate -> times

  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      // Adjusted times are in the run's unit; dividing 1e3 by the unit's per-second multiplier
      // converts them to ms: kMillisecond gives multiplier 1e3 and scale 1, while microseconds
      // would give scale 1e-3, turning 4200 into 4.2.
      const double scale = 1e3 / benchmark::GetTimeUnitMultiplier(run.time_unit);
      // Keyed by function name, then by aggregate name, so main can look up "median" and "min" for
      // each benchmark.
      results[run.run_name.function_name][run.aggregate_name] = {run.GetAdjustedRealTime() * scale,
                                                                 run.GetAdjustedCPUTime() * scale};
    }
    // Still prints the normal tabular output that the pipe reader consumes.
    ConsoleReporter::ReportRuns(runs);
  }
};

// Three decimals below 1 ms, two otherwise: 0.4567 becomes "0.457 ms" and 4.2 becomes "4.20 ms".
QString ms(double v) { return QString::number(v, 'f', v < 1 ? 3 : 2) + QStringLiteral(" ms"); }

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  // Without a display the QApplication below would need a platform, so offscreen is chosen unless
  // the caller set one.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  // As the program does at start-up: read the local time zone once.
  if (qEnvironmentVariableIsEmpty("TZ")) qputenv("TZ", ":/etc/localtime");
  QApplication app(argc, argv);
  try {
    Receipts receipts;
    gReceipts = &receipts;
    // One render before benchmarking checks that a real PDF comes out and supplies the file size
    // for the note.
    receipts.render(receipts.text);
    QFile pdf(receipts.pdf);
    if (!pdf.open(QIODevice::ReadOnly) || !pdf.read(5).startsWith("%PDF-"))
      throw std::runtime_error("the receipt did not render to a PDF file");
    bench::note(QStringLiteral("typical receipt: %1 lines, %2 characters, PDF %3 bytes, ESC/POS %4 bytes")
                    .arg(receipts.text.count(QStringLiteral("\r\n")))
                    .arg(receipts.text.size())
                    .arg(QFileInfo(receipts.pdf).size())
                    .arg(encodeEscPos(receipts.text, 0).size()));

    registerAll();
    Reporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    // Cleared while receipts is still alive, before the try block ends and destroys it.
    gReceipts = nullptr;

    auto line = [&](const char* name, const QString& label) {
      auto it = reporter.results.find(name);
      // Benchmarks left out by a filter have no results and print no line.
      if (it == reporter.results.end()) return;
      auto& r = it->second;
      // operator[] yields zero times for any aggregate that was not recorded.
      bench::figure(label, QStringLiteral("median %1 wall (%2 CPU), best %3 wall of 7 repetitions")
                               .arg(ms(r["median"].realMs), ms(r["median"].cpuMs), ms(r["min"].realMs)));
    };
    line("BM_ComposeReceipt", QStringLiteral("compose one typical receipt"));
    line("BM_RenderReceiptPdf", QStringLiteral("render it to PDF"));
    line("BM_ComposeAndRenderReceipt", QStringLiteral("compose + render"));
    line("BM_EncodeEscPos", QStringLiteral("encode it as ESC/POS"));
    line("BM_ComposeAndEncodeEscPos", QStringLiteral("compose + ESC/POS encode"));
    auto it = reporter.results.find("BM_ComposeAndRenderReceipt");
    if (it != reporter.results.end()) {
      const double median = it->second["median"].realMs;
      bench::figure(
          QStringLiteral("compose + render target"),
          QStringLiteral("%1 (median %2 wall, target < %3 ms)")
              .arg(median < kTargetMs ? QStringLiteral("met") : QStringLiteral("MISSED"), ms(median))
              .arg(kTargetMs));
    }
  } catch (const std::exception& e) {
    // Setup failures, such as no order being selected or no PDF being written, end the program
    // here with exit status 1.
    std::fprintf(stderr, "receipt_bench: %s\n", e.what());
    return 1;
  }
  return 0;
}
