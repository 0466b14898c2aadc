// The client cost of one direct print job, step by step as the dispatch cycle takes it: compose
// the typical receipt from its order row, plan it in the print journal, render it (the receipt
// statement, the template, the PDF file), submit it to the private CUPS's "Termica80" PDF queue
// with the document's media, and write the job id to the journal. Target: at most 15 ms median
// CPU time of this process per job. Each job is left to complete in CUPS before the next starts,
// so that the queue's filters do not compete for the CPU with the next job; the follow-up the
// cycle does once CUPS finished (the job's state, then the completion written with the order's
// marking) is timed apart.
//
// Environment: IMPRESSO_BENCH_JOBS (measured jobs, default 50), IMPRESSO_BENCH_JOB_WARMUP (default 5).
#include <QApplication>
#include <QFileInfo>
#include <QThread>
#include <array>

#include "bench_support.h"
#include "build_config.h"
#include "common/bold_markup.h"
#include "orders/order_database.h"
#include "orders/order_statements.h"
#include "printing/cups_jobs.h"
#include "receipt/receipt_composer.h"
#include "service/print_journal.h"
#include "service/receipt_renderer.h"
#include "settings/print_settings.h"
#include "support/cups_queues.h"
#include "support/temp_env.h"

using namespace impresso;

namespace {

constexpr double kTargetCpuMs = 15.0;
const QString kQueue = QStringLiteral("Termica80");

QString ms(double seconds) {
  return QString::number(seconds * 1e3, 'f', seconds < 1e-3 ? 3 : 2) + QStringLiteral(" ms");
}

enum Step { Compose, Plan, Render, Submit, MarkSubmitted, kJobSteps, FollowUp = kJobSteps, kSteps };
constexpr std::array<const char*, kSteps> kStepNames = {
    "compose",
    "journal: plan (read + 1 transaction)",
    "render (receipt statement, template, PDF file)",
    "submit to CUPS",
    "journal: markSubmitted (read + 1 transaction)",
    "follow-up: job state from CUPS, recordCompleted with the marking"};

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  // As the program does at start-up: read the local time zone once.
  if (qEnvironmentVariableIsEmpty("TZ")) qputenv("TZ", ":/etc/localtime");
  QApplication app(argc, argv);
  const int jobs = std::max(1, bench::envInt("IMPRESSO_BENCH_JOBS", 50));
  const int warmup = std::max(0, bench::envInt("IMPRESSO_BENCH_JOB_WARMUP", 5));
  try {
    testsupport::ScopedWorkDir work;
    work.installTemplate();
    testsupport::TestDatabase db;
    bench::insertStore(db);
    bench::insertOrders(db, 1);

    // The print service's parts, on their own: the order database, the settings the cycle reads,
    // the print job with the receipt statement, the journal file and the CUPS client.
    OrderDatabase orders([] { return bench::kStoreId; });
    orders.connect(true, db.connectionSettings());
    PrintSettings settings;
    settings.storeId = bench::kStoreId;
    settings.printDirectly = true;
    settings.printer(PrinterSlot::First).printer = kQueue;
    settings.printer(PrinterSlot::First).copies = 1;
    settings.additionalsLayout = AdditionalsLayout::OnePerLine;
    settings.paperWidth = 80;
    ReceiptRenderer renderer(settings);
    PrintJournal journal(work.filePath(QString::fromLatin1(PrintJournal::kFileName)),
                         QByteArray(build::kDbPassword));
    CupsJobs cups;

    std::unique_ptr<MysqlQuery> row = orders.openQuery(sql::ordersStatement(bench::kStoreId));
    if (row->eof()) throw std::runtime_error("the typical order was not selected");

    const int pdfsBefore = static_cast<int>(printtest::queuePdfs(kQueue).size());
    bench::note(QStringLiteral("jobs: %1 after %2 warm-up, queue %3, load average before: %4")
                    .arg(jobs)
                    .arg(warmup)
                    .arg(kQueue, bench::loadAverage()));

    std::array<std::vector<double>, kSteps> wall, cpu;
    std::vector<double> jobWall, jobCpu, spooled;
    qsizetype receiptChars = 0, pdfBytes = 0;
    for (int n = 0; n < warmup + jobs; ++n) {
      const QString orderId = QStringLiteral("bench-%1").arg(n + 1);
      const QString title = QStringLiteral("Impresso pedido %1 impressora 1 via 1").arg(orderId);
      QString receipt;
      ReceiptDocument document;
      int jobId = 0;
      std::array<bench::Timing, kSteps> t;
      t[Compose] = bench::timed([&] {
        const std::unique_ptr<Order> order = Order::fromJson(row->text(QStringLiteral("order_data")));
        receipt = receiptText(
            composeReceipt(*row, *order, ReceiptOptions::of(settings, settings.paperWidth, false), orders));
      });
      t[Plan] = bench::timed([&] {
        journal.copies(orderId);
        if (journal.plan(orderId, PrinterSlot::First, 1, receipt) != 1) throw std::runtime_error("plan");
      });
      // As the cycle does: the receipt statement, then the layout of what it returned.
      t[Render] = bench::timed([&] {
        document = renderer.render(orders.receiptStatementText(asteriskToBold(receipt)), settings.paperWidth,
                                   PrinterSlot::First);
      });
      t[Submit] = bench::timed([&] {
        jobId =
            cups.submitFile(kQueue, document.file->fileName(), title, DocumentFormat::Pdf, document.media);
      });
      t[MarkSubmitted] = bench::timed([&] {
        journal.copies(orderId);
        if (!journal.markSubmitted(orderId, PrinterSlot::First, 1, jobId))
          throw std::runtime_error("markSubmitted");
      });
      receiptChars = receipt.size();
      pdfBytes = QFileInfo(document.file->fileName()).size();
      document = {};  // the temporary PDF goes, as after the cycle's last copy

      // CUPS prints it; the cycle looks again at the end of the cycle or at a later tick.
      const double submitted = bench::wallSeconds();
      for (JobState state = cups.jobState(jobId).state; state != JobState::Completed;
           state = cups.jobState(jobId).state) {
        if (state == JobState::Cancelled || state == JobState::Aborted || state == JobState::Unknown)
          throw std::runtime_error("CUPS did not complete job " + std::to_string(jobId));
        if (bench::wallSeconds() - submitted > 120) throw std::runtime_error("job not completed after 120 s");
        QThread::msleep(10);
      }
      const double done = bench::wallSeconds() - submitted;
      t[FollowUp] = bench::timed([&] {
        journal.copies(orderId);
        if (cups.jobState(jobId).state != JobState::Completed) throw std::runtime_error("job state");
        journal.recordCompleted(orderId, {{PrinterSlot::First, 1}}, true);
        if (!journal.isComplete(orderId)) throw std::runtime_error("recordCompleted");
      });
      if (n < warmup) continue;
      bench::Timing job;
      for (int s = 0; s < kSteps; ++s) {
        wall[s].push_back(t[s].wall);
        cpu[s].push_back(t[s].cpu);
        if (s < kJobSteps) {
          job.wall += t[s].wall;
          job.cpu += t[s].cpu;
        }
      }
      jobWall.push_back(job.wall);
      jobCpu.push_back(job.cpu);
      spooled.push_back(done);
    }
    const int pdfs =
        static_cast<int>(printtest::waitForPdfs(kQueue, pdfsBefore + warmup + jobs, 120 * 1000).size()) -
        pdfsBefore;
    if (pdfs != warmup + jobs) throw std::runtime_error("the queue did not write every PDF");
    bench::note(QStringLiteral("receipt %1 characters, PDF %2 bytes, %3 PDFs written by the queue")
                    .arg(receiptChars)
                    .arg(pdfBytes)
                    .arg(pdfs));

    for (int s = 0; s < kSteps; ++s) {
      const bench::Stats w = bench::stats(wall[s]), c = bench::stats(cpu[s]);
      bench::figure(QStringLiteral("print job step: %1").arg(QString::fromLatin1(kStepNames[s])),
                    QStringLiteral("median %1 CPU, %2 wall").arg(ms(c.median), ms(w.median)));
    }
    const bench::Stats jw = bench::stats(jobWall), jc = bench::stats(jobCpu), sp = bench::stats(spooled);
    bench::figure(
        QStringLiteral("one direct print job (compose, plan, render, submit, markSubmitted)"),
        QStringLiteral("median %1 CPU (range %2 to %3), %4 wall, over %5 jobs (target <= %6 ms CPU): %7")
            .arg(ms(jc.median), ms(jc.min), ms(jc.max), ms(jw.median))
            .arg(jobs)
            .arg(kTargetCpuMs)
            .arg(jc.median * 1e3 <= kTargetCpuMs ? QStringLiteral("met") : QStringLiteral("MISSED")));
    bench::figure(QStringLiteral("CUPS completed each job"),
                  QStringLiteral("median %1 after it was submitted (range %2 to %3; polled every 10 ms)")
                      .arg(ms(sp.median), ms(sp.min), ms(sp.max)));
    bench::note(QStringLiteral("load average after: %1").arg(bench::loadAverage()));
  } catch (const std::exception& e) {
    std::fprintf(stderr, "print_job_bench: %s\n", e.what());
    return 1;
  }
  return 0;
}
