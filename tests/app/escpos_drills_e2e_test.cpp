// Drills on the running service with a receipt printer on the impresso-escpos backend, played by
// the test: a printer out of paper keeps its orders waiting unmarked until the paper is back, paper
// that ends during a receipt gets that receipt printed again whole, and a printer that answers no
// status request prints as before.
#include <gtest/gtest.h>

#include <QCoreApplication>

#include "printing/cups_jobs.h"
#include "service/printer_state_text.h"
#include "support/cups_queues.h"
#include "support/escpos_printer.h"
#include "support/service_drill.h"

using namespace impresso;
using testsupport::EscPosPrinter;
using Paper = EscPosPrinter::Paper;

namespace {

class EscPosDrill : public testsupport::ServiceDrill {
 protected:
  void SetUp() override {
    ServiceDrill::SetUp();
    queue = QStringLiteral("EscPosDrill%1").arg(QCoreApplication::applicationPid());
    printtest::deleteQueue(queue);
    printtest::runOk(QStringLiteral(IMPRESSO_SOURCE_DIR "/scripts/services/cups-queue"),
                     {QStringLiteral("add"), queue,
                      QStringLiteral("impresso-escpos://127.0.0.1:%1/?poll=0.2&answer=0.5&confirm=1")
                          .arg(printer.port())});
    saveSettings([&](PrintSettings& settings) {
      settings.printer(PrinterSlot::First).printer = queue;
      settings.printer(PrinterSlot::First).escPos = true;
    });
  }
  void TearDown() override {
    ServiceDrill::TearDown();
    printtest::deleteQueue(queue);
  }
  // Lets the service run a while without waiting for anything in particular.
  void runFor(int ms) {
    for (int i = 0; i < ms / 50; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
  }
  QString printed(int orderId) {
    return db.scalar(QStringLiteral("select printed from orders where id=%1").arg(orderId));
  }
  // Whole receipts the printer cut, and how many times the code was printed at all.
  int cuts() const { return int(printer.printed().count(QByteArray("\x1dV", 2))); }
  int codeCount(const char* code) const { return int(printer.printed().count(code)); }

  EscPosPrinter printer;
  QString queue;
};

}  // namespace

TEST_F(EscPosDrill, PaperOutKeepsTheOrderWaitingUntilThePaperIsBack) {
  printer.setPaper(Paper::End);
  startService();
  const int id = order(QStringLiteral("E-1"));
  // What the window's printer line and its log read from.
  const CupsJobs cups;
  waitFor([&] { return cups.printerState(queue).reasons.contains(QStringLiteral("media-empty-error")); },
          60000, "the paper-out reason");
  runFor(1500);
  EXPECT_EQ(printerStateText(cups.printerState(queue)), QStringLiteral("sem papel"));
  EXPECT_EQ(printed(id), QStringLiteral("0"));
  EXPECT_EQ(printer.printed(), QByteArray());

  printer.setPaper(Paper::Present);
  waitFor([&] { return unprinted() == 0; }, 60000, "the order once the paper is back");
  stopService();
  EXPECT_EQ(codeCount("E-1"), 1);
  EXPECT_EQ(cuts(), 1);
  EXPECT_EQ(printerStateText(cups.printerState(queue)), QStringLiteral("pronta"));
}

TEST_F(EscPosDrill, PaperOutMidReceiptPrintsItAgainWholeOnceThePaperIsBack) {
  printer.runOutOfPaperAfter(40);
  startService();
  const int id = order(QStringLiteral("E-2"));
  // The torn copy fails; the copy again waits for the paper.
  waitFor([&] { return printer.printed().size() >= 40 && printer.statusRequests() > 20; }, 60000,
          "the torn copy");
  runFor(1500);
  EXPECT_EQ(printed(id), QStringLiteral("0"));
  EXPECT_EQ(cuts(), 0);

  printer.setPaper(Paper::Present);
  waitFor([&] { return unprinted() == 0; }, 60000, "the order once the paper is back");
  stopService();
  EXPECT_EQ(cuts(), 1);            // one whole receipt
  EXPECT_EQ(codeCount("E-2"), 2);  // after the torn start of it
  EXPECT_TRUE(printer.printed().endsWith(QByteArray("\x1dV\x01", 3)));
}

TEST_F(EscPosDrill, SilentPrinterPrintsAndMarks) {
  printer.setSilent(true);
  startService();
  order(QStringLiteral("E-3"));
  waitFor([&] { return unprinted() == 0; }, 60000, "the order");
  stopService();
  EXPECT_EQ(codeCount("E-3"), 1);
  EXPECT_EQ(cuts(), 1);
}
