// The impresso-escpos backend on the private CUPS, jobs submitted through the program's printing
// layer: what the scheduler and so the program see while a printer has no paper, when the paper
// ends during a receipt, and with a printer that answers no status request.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryFile>
#include <QThread>
#include <functional>

#include "printing/cups_jobs.h"
#include "service/printer_state_text.h"
#include "support/cups_queues.h"
#include "support/escpos_printer.h"

using namespace impresso;
using testsupport::EscPosPrinter;
using Paper = EscPosPrinter::Paper;

namespace {

const QByteArray kReceipt =
    QByteArray("\x1b@Pedido 7\n", 11) + QByteArray(200, 'y') + QByteArray("\x1dV\x01", 3);

// A raw queue on the backend, with short waits; removed with the object.
class EscPosQueue {
 public:
  explicit EscPosQueue(const EscPosPrinter& printer)
      : m_name(QStringLiteral("escpos_%1").arg(QCoreApplication::applicationPid())) {
    printtest::deleteQueue(m_name);
    printtest::runOk(QStringLiteral(IMPRESSO_SOURCE_DIR "/scripts/services/cups-queue"),
                     {QStringLiteral("add"), m_name,
                      QStringLiteral("impresso-escpos://127.0.0.1:%1/?poll=0.2&answer=0.5&confirm=1")
                          .arg(printer.port())});
  }
  ~EscPosQueue() { printtest::deleteQueue(m_name); }
  const QString& name() const { return m_name; }

 private:
  QString m_name;
};

int submit(const CupsJobs& cups, const QString& queue) {
  QTemporaryFile file;
  if (!file.open()) throw std::runtime_error("no temporary file");
  file.write(kReceipt);
  file.flush();
  return cups.submitFile(queue, file.fileName(), QStringLiteral("Impresso pedido 7 impressora 1 via 1"),
                         DocumentFormat::Raw);
}

bool waitFor(const std::function<bool()>& done, int timeoutMs = 30000) {
  QElapsedTimer timer;
  timer.start();
  while (!done()) {
    if (timer.elapsed() > timeoutMs) return false;
    QThread::msleep(100);
  }
  return true;
}

bool finished(JobState s) {
  return s == JobState::Completed || s == JobState::Cancelled || s == JobState::Aborted;
}

TEST(EscPosBackendOnCups, PaperOutBeforeTheJobHoldsItUntilThePaperIsBack) {
  EscPosPrinter printer;
  printer.setPaper(Paper::End);
  EscPosQueue queue(printer);
  const CupsJobs cups;
  const int job = submit(cups, queue.name());

  ASSERT_TRUE(waitFor([&] { return cups.printerState(queue.name()).reasons.contains("media-empty-error"); }));
  EXPECT_EQ(printerStateText(cups.printerState(queue.name())), QStringLiteral("sem papel"));
  // Held inside the backend: the job is not done, so the order it prints waits unmarked.
  EXPECT_EQ(cups.jobState(job).state, JobState::Processing);
  EXPECT_TRUE(printer.printed().isEmpty());

  printer.setPaper(Paper::Present);
  ASSERT_TRUE(waitFor([&] { return finished(cups.jobState(job).state); }));
  EXPECT_EQ(cups.jobState(job).state, JobState::Completed);
  EXPECT_EQ(printer.printed(), kReceipt);
  EXPECT_FALSE(cups.printerState(queue.name()).reasons.contains("media-empty-error"));
}

// Paper that ends during a receipt cancels the job at the device: the program reads a failed
// copy, told apart from a person's cancel, and the next copy waits for the paper.
TEST(EscPosBackendOnCups, PaperOutMidReceiptIsAFailedCopyNotAPersonsCancel) {
  EscPosPrinter printer;
  printer.runOutOfPaperAfter(50);
  EscPosQueue queue(printer);
  const CupsJobs cups;
  const int job = submit(cups, queue.name());
  ASSERT_TRUE(waitFor([&] { return finished(cups.jobState(job).state); }));
  const JobStatus failed = cups.jobState(job);
  EXPECT_EQ(failed.state, JobState::Aborted) << failed.reasons.join(u',').toStdString();
  EXPECT_TRUE(failed.printerReasons.contains("media-empty-error"));
  EXPECT_EQ(printerStateText(cups.printerState(queue.name())), QStringLiteral("sem papel"));
  EXPECT_EQ(printer.printed(), kReceipt.left(50));

  // The copy again: held while there is no paper, printed whole once it is back.
  const int again = submit(cups, queue.name());
  ASSERT_TRUE(printer.waitForStatusRequests(printer.statusRequests() + 8, 30000));
  EXPECT_EQ(cups.jobState(again).state, JobState::Processing);
  printer.setPaper(Paper::Present);
  ASSERT_TRUE(waitFor([&] { return finished(cups.jobState(again).state); }));
  EXPECT_EQ(cups.jobState(again).state, JobState::Completed);
  EXPECT_EQ(printer.printed(), kReceipt.left(50) + kReceipt);

  // A person's cancel of a held job stays a cancel.
  printer.setPaper(Paper::End);
  const int cancelled = submit(cups, queue.name());
  ASSERT_TRUE(waitFor([&] { return cups.printerState(queue.name()).reasons.contains("media-empty-error"); }));
  printtest::runOk(QStringLiteral("cancel"), {QString::number(cancelled)});
  ASSERT_TRUE(waitFor([&] { return finished(cups.jobState(cancelled).state); }));
  EXPECT_EQ(cups.jobState(cancelled).state, JobState::Cancelled);
}

TEST(EscPosBackendOnCups, SilentPrinterCompletesWithTheUnconfirmedNote) {
  EscPosPrinter printer;
  printer.setSilent(true);
  EscPosQueue queue(printer);
  const CupsJobs cups;
  const int job = submit(cups, queue.name());
  ASSERT_TRUE(waitFor([&] { return finished(cups.jobState(job).state); }));
  EXPECT_EQ(cups.jobState(job).state, JobState::Completed);
  EXPECT_EQ(printer.printed(), kReceipt);
  EXPECT_TRUE(cups.printerState(queue.name()).reasons.contains("impresso-unconfirmed-report"));
}

}  // namespace
