// Receipts for thermal printers without a driver: a raw CUPS queue on socket://127.0.0.1:PORT whose
// printer the test plays, storing each job's bytes and reading them back as the printer would.
// Needs the private CUPS and, for the dispatch cycle, the private MariaDB.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QThread>
#include <functional>
#include <memory>
#include <tuple>

#include "common/error.h"
#include "platform/regional_settings.h"
#include "receipt/receipt_composer.h"
#include "receipt/receipt_fakes.h"
#include "service/print_service.h"
#include "service/receipt_printer.h"
#include "service/receipt_renderer.h"
#include "settings/local_settings.h"
#include "settings/print_settings.h"
#include "support/cups_queues.h"
#include "support/escpos_decoder.h"
#include "support/loopback_printer.h"
#include "support/temp_env.h"
#include "support/test_mariadb.h"

using namespace impresso;
using testsupport::decodeEscPos;
using testsupport::EscPosJob;
using testsupport::LoopbackListener;
using testsupport::RawQueue;

namespace {

// A queue name of this process, so that parallel runs do not meet.
QString queueName(const char* name) {
  return QStringLiteral("%1_%2").arg(QLatin1String(name)).arg(QCoreApplication::applicationPid());
}

// The composer's worked example: a delivery paid in cash with change, one pizza with extras; the
// note brings the "ã".
const char* const kWorkedOrder = R"({"customer_name":"Ana","note":"não tocar a campainha",
  "cart":[{"amount":1,"price":45,"note":"sem cebola","item":[{"id":"7","name":"Pizza Grande"}],
  "size":[{"id":"1","item_id":"7","name":"Grande"}],
  "additionals":[{"id":"15","name":"Bacon","price":3.00,"additional_category_id":"4"},
                 {"id":"16","name":"Cheddar","price":"0","additional_category_id":"4"}],
  "additionalsAmount":["15_2","16_1"]}]})";

QStringList composeWorkedExample(const QString& orderJson) {
  const ScopedRegionalSettings regional(RegionalSettings::brazilian());
  receipttest::FakeOrderRow row;
  row.set("order_data", orderJson).set("price_exchanged", 100.0);
  receipttest::FakeCategories categories;
  categories.additionalCategories.insert("4", "Extras");
  PrintSettings settings;
  settings.paperWidth = 80;
  settings.additionalsLayout = AdditionalsLayout::OnePerLine;
  const std::unique_ptr<Order> order = Order::fromJson(row.text(QStringLiteral("order_data")));
  return composeReceipt(row, *order, ReceiptOptions::of(settings, 80, false), categories);
}

// The frame every job has: initialise, code page 860 and margin first, feed and cut last.
void expectFrame(const EscPosJob& job, int marginDots) {
  EXPECT_TRUE(job.problems.isEmpty()) << job.problems.join(u'\n').toStdString();
  ASSERT_GE(job.commands.size(), 5);
  EXPECT_EQ(job.commands.mid(0, 3),
            (QStringList{"ESC @", "ESC t 3", QStringLiteral("GS L %1").arg(marginDots)}));
  EXPECT_EQ(job.commands.mid(job.commands.size() - 2), (QStringList{"ESC d 4", "GS V 1"}));
  EXPECT_EQ(job.commands.count("ESC @"), 1);
  EXPECT_EQ(job.commands.count("GS V 1"), 1);
}

// The receipt through the program's printer layer: the print job makes the document once for
// the slot, each copy is a job on the raw queue.
class EscPosQueueTest : public ::testing::Test {
 protected:
  void SetUp() override {
    settings.paperWidth = 80;
    PrinterSettings& slot = settings.printer(PrinterSlot::First);
    slot.printer = queue.name();
    slot.escPos = true;
    slot.leftMargin = 5;
  }
  QByteArray printOnce(const QString& receipt) {
    const ReceiptDocument document = printer.render(receipt, 80, PrinterSlot::First);
    EXPECT_EQ(document.format, DocumentFormat::Raw);
    printer.submit(queue.name(), document, QStringLiteral("teste"));
    return device.receiveOne(60000);
  }

  testsupport::ScopedWorkDir dir;  // no template: ESC/POS needs none
  LoopbackListener device;
  RawQueue queue{queueName("EscPosCrua"), device};
  PrintSettings settings;
  ReceiptRenderer renderer{settings};
  CupsReceiptPrinter printer{renderer};
};

TEST_F(EscPosQueueTest, WorkedExampleArrivesLineForLineInCodePage860) {
  const QStringList lines = composeWorkedExample(QString::fromUtf8(kWorkedOrder));
  ASSERT_TRUE(lines.contains(QStringLiteral("Data: 05/01/2025 às 19:07")));

  const ReceiptDocument document = printer.render(receiptText(lines), 80, PrinterSlot::First);
  ASSERT_EQ(document.format, DocumentFormat::Raw);
  // Two copies, two jobs, the same bytes.
  for (int copy = 1; copy <= 2; ++copy) {
    SCOPED_TRACE(copy);
    printer.submit(queue.name(), document, QStringLiteral("via %1").arg(copy));
    const QByteArray bytes = device.receiveOne(60000);
    const EscPosJob job = decodeEscPos(bytes);
    expectFrame(job, 40);  // 5 mm at 8 dots per mm
    EXPECT_EQ(job.markedLines(), lines);
    // à, ç, é, ã as code page 860 has them.
    EXPECT_TRUE(bytes.contains("Data: 05/01/2025 \x85s 19:07\n"));
    EXPECT_TRUE(bytes.contains("Entrega no endere\x87o:"));
    EXPECT_TRUE(bytes.contains("n\x84o tocar"));
  }
}

TEST_F(EscPosQueueTest, HostileNoteIsPrintedAsTextNeverAsCommands) {
  // ESC @ and GS V would reset and cut mid-receipt, NUL and DLE EOT are commands' bytes: each run
  // of them prints as a blank. "<b>" typed by the customer is text, as in the report.
  const QString note = QStringLiteral("A\\u001b@B\\u001dV\\u0000C\\u0010\\u0004D <b>já 🍕 fim");
  const QStringList lines = composeWorkedExample(
      QString::fromUtf8(kWorkedOrder).replace(QStringLiteral("não tocar a campainha"), note));
  const EscPosJob job = decodeEscPos(printOnce(receiptText(lines)));
  expectFrame(job, 40);
  ASSERT_EQ(job.lines.size(), lines.size());
  const qsizetype noteLine = lines.indexOf(QStringLiteral("<b>Obs geral:</b>")) + 1;
  ASSERT_GT(noteLine, 0);
  EXPECT_EQ(job.lines[noteLine].text, QStringLiteral("A @B V C D <b>já ? fim"));
  EXPECT_FALSE(job.lines[noteLine].bold.contains(true));
  // Everything else on the receipt is what the composer wrote.
  for (qsizetype i = 0; i < noteLine; ++i) EXPECT_EQ(job.lines[i].marked(), lines[i]);
}

TEST_F(EscPosQueueTest, SlotWithoutEscPosStillSendsThePdf) {
  // Guard against the choice leaking to other slots: slot 2 has a driver's PDF.
  settings.printer(PrinterSlot::Second).printer = queue.name();
  dir.installTemplate();
  const ReceiptRenderer pdfRenderer(settings);
  const ReceiptDocument document = pdfRenderer.render(QStringLiteral("x\r\n"), 80, PrinterSlot::Second);
  EXPECT_EQ(document.format, DocumentFormat::Pdf);
  QFile file(document.file->fileName());
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  EXPECT_EQ(file.read(5), QByteArray("%PDF-"));
}

// The same receipts through the dispatch cycle: journal, job tracking and marking as for every
// other printer.
class EscPosCycleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    db.exec(
        QStringLiteral("INSERT INTO company VALUES (7,'Padaria São João');"
                       "INSERT INTO users_company VALUES (1,'Atendente')"));
    service = std::make_unique<PrintService>();
    service->resetConnection(db.connectionSettings());
  }
  void configure(int copies, int secondCopies, bool printDirectly = true) {
    PrintSettings settings;
    settings.storeId = 7;
    settings.printDirectly = printDirectly;
    settings.paperWidth = 80;
    for (auto [slot, q, n] : {std::tuple{PrinterSlot::First, &first, copies},
                              std::tuple{PrinterSlot::Second, &second, secondCopies}}) {
      settings.printer(slot).printer = q->name();
      settings.printer(slot).copies = n;
      settings.printer(slot).escPos = true;
    }
    ASSERT_TRUE(settings.save());
    service->connect(true);
  }
  int order() {
    return db.insertOrder({QStringLiteral("code='C-1'"), QStringLiteral("company_id=7"),
                           QStringLiteral("user_company_id=1"), QStringLiteral("status=1"),
                           QStringLiteral("printed=0"), QStringLiteral("date_created='2025-01-12 14:25:00'"),
                           QStringLiteral("delivery_type=1"),
                           QStringLiteral(R"(order_data='{"customerName":"Zé","cart":[]}')")});
  }
  void cycle() {
    service->runCycle([this](const QString& line) { log << line; }, 80);
  }
  QString printed(int id) {
    return db.scalar(QStringLiteral("select printed from orders where id=%1").arg(id));
  }
  // Cycles until the order is marked (its jobs complete asynchronously), at most a minute.
  bool cycleUntilPrinted(int id) {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < 60000) {
      cycle();
      if (printed(id) == QLatin1String("1")) return true;
      QThread::msleep(200);
    }
    return false;
  }
  static QString jobsOf(const RawQueue& q) {
    return printtest::runOk(QStringLiteral("lpstat"),
                            {QStringLiteral("-W"), QStringLiteral("all"), QStringLiteral("-o"), q.name()});
  }

  testsupport::ScopedWorkDir dir;
  testsupport::TestDatabase db;
  LoopbackListener firstDevice, secondDevice;
  RawQueue first{queueName("EscPos1"), firstDevice};
  RawQueue second{queueName("EscPos2"), secondDevice};
  std::unique_ptr<PrintService> service;
  QStringList log;
};

TEST_F(EscPosCycleTest, CopiesAreJobsAndTheOrderIsMarkedOnceTheyComplete) {
  configure(2, 0);
  const int id = order();
  cycle();
  // Not marked before the printer took the jobs.
  EXPECT_EQ(printed(id), QStringLiteral("0"));
  for (int copy = 1; copy <= 2; ++copy) {
    SCOPED_TRACE(copy);
    const EscPosJob job = decodeEscPos(firstDevice.receiveOne(60000));
    expectFrame(job, 0);
    ASSERT_GE(job.lines.size(), 2);
    EXPECT_EQ(job.lines[0].marked(), QStringLiteral("<b>C-1</b>"));
    EXPECT_EQ(job.lines[1].text, QStringLiteral("Padaria São João"));
  }
  EXPECT_TRUE(cycleUntilPrinted(id)) << log.join(u'\n').toStdString();
  cycle();
  // Copies 0: no job at all on the second slot's queue; nothing printed twice on the first.
  EXPECT_EQ(jobsOf(second).trimmed(), QString());
  EXPECT_FALSE(secondDevice.hasConnection());
  EXPECT_FALSE(firstDevice.hasConnection());
  EXPECT_EQ(jobsOf(first).count(u'\n'), 2) << jobsOf(first).toStdString();
}

TEST_F(EscPosCycleTest, PreviewModeShowsTheReceiptAsEver) {
  dir.installTemplate();
  configure(1, 1, false);
  int previews = 0;
  service->setPreviewHandler([&](ReportService&) { ++previews; });
  const int id = order();
  cycle();
  EXPECT_EQ(previews, 2);
  EXPECT_EQ(printed(id), QStringLiteral("1"));
  EXPECT_EQ(jobsOf(first).trimmed(), QString());
  EXPECT_FALSE(firstDevice.hasConnection());
}

// A preview nobody saw is the order's failure, as a refused job is: not marked, said once, shown
// again at the next cycle, and marked once a preview is shown.
TEST_F(EscPosCycleTest, APreviewThatFailsLeavesTheOrderUnprinted) {
  struct Case {
    const char* what;
    std::function<void()> breakIt;
    const char* said;
  };
  int previews = 0;
  bool windowFails = false;
  const Case cases[] = {
      {"window fails to show", [&] { windowFails = true; }, "a janela falhou"},
      {"template cannot be prepared",
       [&] {
         QFile broken(dir.filePath(QStringLiteral("comprovante.fr3")));
         ASSERT_TRUE(broken.open(QIODevice::WriteOnly | QIODevice::Truncate));
         broken.write("<Report><Page name=\"Page1\">");
       },
       "Modelo de relatório inválido"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    dir.installTemplate();
    configure(1, 0, false);
    windowFails = false;
    service->setPreviewHandler([&](ReportService&) {
      ++previews;
      if (windowFails) throw Error(QStringLiteral("a janela falhou"));
    });
    db.exec(QStringLiteral("DELETE FROM orders"));
    log.clear();
    const int id = order();
    c.breakIt();
    cycle();
    cycle();
    EXPECT_EQ(printed(id), QStringLiteral("0"));
    EXPECT_EQ(log.filter(QStringLiteral("Pedido C-1 não impresso: ")).size(), 1)
        << log.join(u'\n').toStdString();
    EXPECT_EQ(log.filter(QString::fromUtf8(c.said)).size(), 1) << log.join(u'\n').toStdString();
    EXPECT_EQ(log.filter(QStringLiteral(" - Zé WhatsApp: ")).size(), 0);

    windowFails = false;
    dir.installTemplate();
    previews = 0;
    cycle();
    EXPECT_EQ(previews, 1);
    EXPECT_EQ(printed(id), QStringLiteral("1"));
  }
}

}  // namespace
