// Drills on the running service: the real controller, dispatch cycle, print job, private MariaDB
// and CUPS PDF queues, with the failures a store meets (database restarts, a printer removed, the
// template gone, hostile order texts, a backlog at start).
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QHash>
#include <QRegularExpression>
#include <QThread>

#include "support/cups_queues.h"
#include "support/service_drill.h"

using namespace impresso;

namespace {

// Creates or deletes a CUPS queue with the repository's cups-queue script, given the action and
// the queue name.
void queueCommand(const QString& action, const QString& name) {
  printtest::runOk(QStringLiteral(IMPRESSO_SOURCE_DIR "/scripts/services/cups-queue"), {action, name});
}

class Drill : public testsupport::ServiceDrill {
 protected:
  void SetUp() override {
    ServiceDrill::SetUp();
    // The counter is shared by every test of the fixture, so each test gets its own queue (Drill1,
    // Drill2, …) and one test's PDFs are never counted in another's.
    queue = QStringLiteral("Drill%1").arg(++counter);
    queueCommand(QStringLiteral("add"), queue);
    // The first printer slot prints to this test's queue.
    saveSettings([&](PrintSettings& settings) { settings.printer(PrinterSlot::First).printer = queue; });
  }

  void TearDown() override {
    // The queue is deleted only after the base fixture's teardown has run.
    ServiceDrill::TearDown();
    queueCommand(QStringLiteral("delete"), queue);
  }

  QHash<QString, int> printedCodes() { return ServiceDrill::printedCodes(queue); }

  static inline int counter = 0;
  QString queue;
};

}  // namespace

TEST_F(Drill, DatabaseRestartWhileRunningLosesNoOrderAndMarksNoneUnprinted) {
  order(QStringLiteral("A-1"));
  startService();
  waitFor([&] { return unprinted() == 0; }, 60000, "the first order");
  testsupport::stopMariaDb();
  // The server stays down for 1.5 s, then 20 rounds of event processing of up to 50 ms each give
  // the service's ticks time to meet the dead connection.
  QThread::msleep(1500);  // several ticks against a dead server
  for (int i = 0; i < 20; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
  testsupport::startMariaDb();
  order(QStringLiteral("A-2"));
  order(QStringLiteral("A-3"));
  waitFor([&] { return unprinted() == 0; }, 90000, "the orders after the restart");
  stopService();
  // Exactly one PDF per code means no order was lost and none was printed twice across the
  // restart.
  printtest::waitForPdfs(queue, 3);
  const QHash<QString, int> codes = printedCodes();
  for (const char* code : {"A-1", "A-2", "A-3"}) EXPECT_EQ(codes.value(QString::fromLatin1(code)), 1) << code;
}

TEST_F(Drill, PrinterRemovedWhileRunningKeepsOrdersUntilItIsBack) {
  startService();
  // The queue disappears after the service has started, so the first print of B-1 fails.
  queueCommand(QStringLiteral("delete"), queue);
  const int id = order(QStringLiteral("B-1"));
  waitFor([&] { return logCount(QStringLiteral("Pedido B-1 não impresso")) > 0; }, 60000, "the failure line");
  QThread::msleep(1000);
  for (int i = 0; i < 20; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
  // The order stays unprinted, and the failure line appears once even though further cycles ran
  // during the extra second.
  EXPECT_EQ(db.scalar(QStringLiteral("select printed from orders where id=%1").arg(id)), QStringLiteral("0"));
  EXPECT_EQ(logCount(QStringLiteral("Pedido B-1 não impresso")), 1) << logText().toStdString();
  queueCommand(QStringLiteral("add"), queue);
  waitFor([&] { return unprinted() == 0; }, 90000, "the order once the printer is back");
  stopService();
  printtest::waitForPdfs(queue, 1);
  EXPECT_EQ(printedCodes().value(QStringLiteral("B-1")), 1);
}

TEST_F(Drill, TemplateRemovedWhileRunningKeepsOrdersUntilItIsBack) {
  startService();
  // With the template file gone, rendering fails and C-1 must stay unprinted until installTemplate
  // puts the file back.
  QFile::remove(dir.filePath(QStringLiteral("comprovante.fr3")));
  order(QStringLiteral("C-1"));
  waitFor([&] { return logCount(QStringLiteral("Pedido C-1 não impresso")) > 0; }, 60000, "the failure line");
  EXPECT_EQ(unprinted(), 1);
  dir.installTemplate();
  waitFor([&] { return unprinted() == 0; }, 90000, "the order once the template is back");
  stopService();
  printtest::waitForPdfs(queue, 1);
  EXPECT_EQ(printedCodes().value(QStringLiteral("C-1")), 1);
}

TEST_F(Drill, HostileOrdersPrintLiterally) {
  // "nota longa " has 11 characters, so 909 repeats give 9999, and the marker brings the note to
  // 10010.
  const QString longNote = QString(QStringLiteral("nota longa ")).repeated(909) + QStringLiteral("FIM-DA-NOTA");
  ASSERT_GE(longNote.size(), 10000);
  // Quotes, backslashes and HTML tags must come out on the receipt as typed.
  order(QStringLiteral("D-1"), QStringLiteral("O'Brien \"Zé\" \\' \\\" \\\\ fim"), QStringLiteral("<i>sem</i> cebola <b>já"));
  order(QStringLiteral("D-2"), QStringLiteral("Pizza 🍕 Ana"), longNote);
  // SQL text in the customer name and the note must print as text and change nothing in the table.
  order(QStringLiteral("D-3"), QStringLiteral("'); UPDATE orders SET printed=1; -- x"), QStringLiteral("\\'; DROP TABLE orders; --"));
  startService();
  waitFor([&] { return unprinted() == 0; }, 120000, "the hostile orders");
  stopService();
  const QStringList pdfs = printtest::waitForPdfs(queue, 3);
  QString all;
  for (const QString& pdf : pdfs) all += printtest::pdfLines(pdf).join(u'\n') + u'\n';
  // Long lines wrap on the roll: compare without white space.
  auto squeeze = [](QString s) { return s.remove(QRegularExpression(QStringLiteral("\\s"))); };
  for (const QString& expected :
       {QStringLiteral("O'Brien \"Zé\" \\' \\\" \\\\ fim"), QStringLiteral("<i>sem</i> cebola <b>já"), QStringLiteral("Ana"),
        QString(longNote.left(500) + QChar(0x2026)), QStringLiteral("'); UPDATE orders SET printed=1; -- x"),
        QStringLiteral("\\'; DROP TABLE orders; --")})
    EXPECT_TRUE(squeeze(all).contains(squeeze(expected))) << expected.toStdString() << "\n---\n" << all.left(3000).toStdString();
  // A customer's note ends after 500 characters; the order prints all the same.
  EXPECT_FALSE(all.contains(QStringLiteral("FIM-DA-NOTA")));
  // Three rows remain, so the UPDATE and DROP texts reached the database only as data.
  EXPECT_EQ(db.scalar(QStringLiteral("select count(*) from orders")), QStringLiteral("3"));
}

TEST_F(Drill, BacklogOf200OrdersAllPrintedAndMarkedOnce) {
  QStringList values;
  for (int i = 1; i <= 200; ++i)
    values << QStringLiteral("('E-%1',7,1,1,0,1,NOW(),'{\"customerName\":\"Cliente %1\"}')").arg(i);
  db.exec(QStringLiteral("INSERT INTO orders (code,company_id,user_company_id,status,printed,delivery_type,"
                         "date_created,order_data) VALUES ") + values.join(u','));
  startService();
  waitFor([&] { return unprinted() == 0; }, 600000, "the backlog");
  stopService();
  // Waits up to 600000 ms (10 minutes) for all 200 PDFs.
  const QStringList pdfs = printtest::waitForPdfs(queue, 200, 600000);
  EXPECT_EQ(pdfs.size(), 200);
  const QHash<QString, int> codes = printedCodes();
  EXPECT_EQ(codes.size(), 200);
  for (auto it = codes.begin(); it != codes.end(); ++it) EXPECT_EQ(it.value(), 1) << it.key().toStdString();
  // Each of the 200 customer names appears in exactly one log line, so each order was logged once.
  EXPECT_EQ(logCount(QStringLiteral(" - Cliente ")), 200);
}
