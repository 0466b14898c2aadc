// The dispatch cycle against the private MariaDB: routing, summary flags, preview mode, marking,
// log lines and failures; one path prints for real on a CUPS PDF queue. Its decisions that need
// no server (journal, retries, failures per order) are tested on an order source in memory
// (dispatch_cycle_test).
#include <gtest/gtest.h>

#include <QRegularExpression>
#include <array>
#include <functional>
#include <optional>
#include <vector>

#include "build_config.h"
#include "common/error.h"
#include "orders/order_database.h"
#include "platform/regional_settings.h"
#include "printing/cups_jobs.h"
#include "service/print_journal.h"
#include "service/print_service.h"
#include "settings/local_settings.h"
#include "settings/print_settings.h"
#include "support/cups_queues.h"
#include "support/file_bytes.h"
#include "support/recording_printer.h"
#include "support/tcp_relay.h"
#include "support/temp_env.h"
#include "support/test_mariadb.h"

using namespace impresso;
using testsupport::TestDatabase;

namespace {

const char kOrderData[] =
    R"({"customerName":"Maria","note":"sem cebola","cart":[{"amount":1,"item":[{"name":"Pizza","price":"30.00","categoryId":"c1"}]}]})";

class DispatchCycleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    db.exec(
        QStringLiteral("INSERT INTO company VALUES (7,'Pizzaria Boa'),(0,'Loja Zero');"
                       "INSERT INTO users_company VALUES (1,'Atendente');"
                       "INSERT INTO users_client VALUES (5,'11 98888-7777','Cliente Cadastrado');"
                       "INSERT INTO category VALUES ('c1',7,'Pizzas')"));
    startService();
  }

  // A new print service on the same folder, as when the program starts again.
  void startService() {
    service.reset();
    service = std::make_unique<PrintService>();
    service->resetConnection(db.connectionSettings());
    service->setClock([] { return QDateTime(QDate(2025, 1, 12), QTime(14, 30, 5)); });
    service->setReceiptPrinter(&printer);
    if (configured) service->connect(true);
  }

  // Stores the print settings and connects as the service start does.
  void configure(const std::function<void(PrintSettings&)>& edit) {
    PrintSettings settings;
    settings.storeId = 7;
    settings.printDirectly = true;
    settings.printer(PrinterSlot::First).copies = 1;
    settings.paperWidth = 80;
    edit(settings);
    ASSERT_TRUE(settings.save());
    service->connect(true);
    configured = true;
  }

  // Inserts a waiting order of the store with codes 1001, 1002, ... and returns its id.
  int order(const QString& extra = {}, const QString& data = QString::fromUtf8(kOrderData)) {
    QStringList columns{
        QStringLiteral("code='%1'").arg(1000 + ++orders),
        QStringLiteral("company_id=7"),
        QStringLiteral("user_company_id=1"),
        QStringLiteral("status=1"),
        QStringLiteral("printed=0"),
        QStringLiteral("date_created='2025-01-12 14:25:00'"),
        QStringLiteral("delivery_type=1"),
        QStringLiteral("user_client_phone_number='987'"),
        QStringLiteral("order_data='%1'").arg(QString(data).replace(u'\'', QStringLiteral("''")))};
    if (!extra.isEmpty()) columns << extra;
    return db.insertOrder(columns);
  }

  void cycle() {
    service->runCycle([this](const QString& line) { log << line; }, 80);
  }

  QString printed(int id) {
    return db.scalar(QStringLiteral("select printed from orders where id=%1").arg(id));
  }
  QString status(int id) {
    return db.scalar(QStringLiteral("select status from orders where id=%1").arg(id));
  }

  testsupport::ScopedWorkDir dir;
  ScopedRegionalSettings regional{RegionalSettings::brazilian()};
  TestDatabase db;
  testsupport::RecordingPrinter printer;
  std::unique_ptr<PrintService> service;
  bool configured = false;
  QStringList log;
  int orders = 0;
};

bool isSummary(const QString& text) { return !text.contains(QStringLiteral("<b>Valores:</b>")); }

}  // namespace

TEST_F(DispatchCycleTest, RoutesEachOrderToItsSlotsWithTheirSummaryFlags) {
  struct Case {
    const char* name;
    QString first, second, totem;  // printer names
    bool table;
    std::vector<PrinterSlot> expected;
  };
  const QString blank = QStringLiteral(" \t ");
  // Summary flags of the first, second and totem slots: two sets, so that each slot's flag differs
  // from each other slot's in one of them and no two slots can be taken for each other.
  const std::array<bool, 3> flagSets[] = {{false, true, false}, {false, false, true}};
  const std::vector<Case> cases = {
      {"counter slots in order", "A", "B", "C", false, {PrinterSlot::First, PrinterSlot::Second}},
      {"table order to the totem alone", "A", "B", "C", true, {PrinterSlot::Totem}},
      {"table order without totem", "A", "B", "", true, {PrinterSlot::First, PrinterSlot::Second}},
      {"blank printer names are idle", blank, "B", blank, true, {PrinterSlot::Second}},
      {"first slot alone", "A", "", "", false, {PrinterSlot::First}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const std::array<bool, 3>& flags : flagSets) {
      SCOPED_TRACE(testing::Message() << "summary flags " << flags[0] << flags[1] << flags[2]);
      configure([&](PrintSettings& settings) {
        settings.printer(PrinterSlot::First).printer = c.first;
        settings.printer(PrinterSlot::Second).printer = c.second;
        settings.printer(PrinterSlot::Totem).printer = c.totem;
        for (PrinterSlot slot : {PrinterSlot::First, PrinterSlot::Second, PrinterSlot::Totem})
          settings.printer(slot).summary = flags[int(slot)];
        for (PrinterSlot slot : {PrinterSlot::Second, PrinterSlot::Totem}) settings.printer(slot).copies = 1;
      });
      printer.jobs.clear();
      const int id = order(c.table ? QStringLiteral("delivery_table='0'") : QString());
      cycle();
      ASSERT_EQ(printer.jobs.size(), c.expected.size());
      for (size_t i = 0; i < c.expected.size(); ++i) {
        const auto& job = printer.jobs[i];
        EXPECT_EQ(job.slot, c.expected[i]);
        EXPECT_EQ(job.printer, c.expected[i] == PrinterSlot::First    ? c.first
                               : c.expected[i] == PrinterSlot::Second ? c.second
                                                                      : c.totem);
        EXPECT_EQ(isSummary(job.receipt), flags[int(c.expected[i])]);
        EXPECT_EQ(job.paperWidth, 80);
        EXPECT_TRUE(job.receipt.endsWith(QStringLiteral("\r\n")));
      }
      EXPECT_TRUE(printer.previews.empty());
      EXPECT_EQ(printed(id), QStringLiteral("1"));
    }
  }
}

TEST_F(DispatchCycleTest, LogsEachOrderAndMarksItWithEitherStatement) {
  for (bool accept : {true, false}) {
    SCOPED_TRACE(accept);
    configure([&](PrintSettings& settings) {
      settings.printer(PrinterSlot::First).printer = QStringLiteral("A");
      settings.printDirectly = false;  // preview
      settings.receiveAutomatically = accept;
    });
    log.clear();
    printer.previews.clear();
    const int a = order();
    const int b = order();
    db.exec(QStringLiteral("UPDATE orders SET user_client_phone_number=NULL WHERE id=%1").arg(b));
    // Only orders of status 1 are selected: the status changes once they are, so that the marking
    // shows whether it writes it.
    bool changed = false;
    printer.onPreview = [&](const QString&) {
      if (!std::exchange(changed, true))
        db.exec(QStringLiteral("UPDATE orders SET status=2 WHERE id IN (%1, %2)").arg(a).arg(b));
    };
    cycle();
    printer.onPreview = {};
    ASSERT_EQ(printer.previews.size(), 2u);
    EXPECT_TRUE(printer.jobs.empty());
    EXPECT_EQ(log, (QStringList{
                       QStringLiteral("12-01-25 14:30:05 - %1 - Maria WhatsApp: 987 - : 12/01/2025 às 14:25")
                           .arg(1000 + orders - 1),
                       QStringLiteral("12-01-25 14:30:05 - %1 - Maria WhatsApp:  - : 12/01/2025 às 14:25")
                           .arg(1000 + orders)}));
    EXPECT_EQ(printed(a), QStringLiteral("1"));
    EXPECT_EQ(printed(b), QStringLiteral("1"));
    const QString statusAfter = accept ? QStringLiteral("1") : QStringLiteral("2");
    EXPECT_EQ(status(a), statusAfter);
    EXPECT_EQ(status(b), statusAfter);
  }
  // Nothing left: a cycle with no order prints, logs and marks nothing.
  printer.previews.clear();
  log.clear();
  cycle();
  EXPECT_TRUE(printer.previews.empty());
  EXPECT_TRUE(log.isEmpty());
}

TEST_F(DispatchCycleTest, OrderWithoutSlotsIsLoggedWithItsOwnCustomerAndMarked) {
  configure([](PrintSettings&) {});
  const int a = order({}, QStringLiteral(R"({"customerName":"Ana"})"));
  const int b = order({}, QStringLiteral("not json"));
  cycle();
  EXPECT_TRUE(printer.jobs.empty());
  ASSERT_EQ(log.size(), 2);
  EXPECT_TRUE(log[0].contains(QStringLiteral(" - Ana WhatsApp: ")));
  EXPECT_TRUE(log[1].contains(QStringLiteral("1002 -  WhatsApp: ")));
  EXPECT_EQ(printed(a), QStringLiteral("1"));
  EXPECT_EQ(printed(b), QStringLiteral("1"));
}

TEST_F(DispatchCycleTest, JobWaitingOnAPausedPrinterIsLoggedOnce) {
  configure(
      [](PrintSettings& settings) { settings.printer(PrinterSlot::First).printer = QStringLiteral("A"); });
  printer.newJobState = JobState::Pending;
  printer.printerStateValue = PrinterState::Stopped;
  const int id = order();
  for (int i = 0; i < 3; ++i) cycle();
  EXPECT_EQ(log.filter(QStringLiteral("Pedido 1001 aguardando a impressora A")).size(), 1)
      << log.join(u'\n').toStdString();
  EXPECT_EQ(printer.jobs.size(), 1u);
  printer.setAll(JobState::Completed);
  cycle();
  EXPECT_EQ(printed(id), QStringLiteral("1"));
}

// The program stopped (crash, power cut) at each point of an order's way; started again, it
// prints what is missing exactly once and marks the order.
TEST_F(DispatchCycleTest, StartAfterACrashAtAnyPointPrintsEachCopyOnce) {
  struct Case {
    const char* point;
    std::function<void(PrintJournal&, const QString& id)>
        leave;  // the journal and spooler as the crash left them
    int jobs;   // jobs in the spooler at the end
  };
  auto title = [](const QString& id) {
    return QStringLiteral("Impresso pedido %1 impressora 1 via 1").arg(id);
  };
  auto spooled = [&](const QString& id) {
    testsupport::RecordingPrinter::Job job;
    job.id = 1000 + int(printer.jobs.size());
    job.printer = QStringLiteral("A");
    job.title = title(id);
    printer.jobs.push_back(job);
    return job.id;
  };
  const Case cases[] = {
      {"before anything", [](PrintJournal&, const QString&) {}, 1},
      {"planned, not submitted",
       [](PrintJournal& j, const QString& id) { j.plan(id, PrinterSlot::First, 1, QStringLiteral("r")); }, 1},
      {"submitted, job id not written",
       [&](PrintJournal& j, const QString& id) {
         j.plan(id, PrinterSlot::First, 1, QStringLiteral("r"));
         spooled(id);
       },
       1},
      {"submitted and written",
       [&](PrintJournal& j, const QString& id) {
         j.plan(id, PrinterSlot::First, 1, QStringLiteral("r"));
         j.markSubmitted(id, PrinterSlot::First, 1, spooled(id));
       },
       1},
      {"completed, not marked",
       [&](PrintJournal& j, const QString& id) {
         j.plan(id, PrinterSlot::First, 1, QStringLiteral("r"));
         j.markSubmitted(id, PrinterSlot::First, 1, spooled(id));
         j.markCompleted(id, PrinterSlot::First, 1);
       },
       1},
      {"failed after being submitted",
       [&](PrintJournal& j, const QString& id) {
         j.plan(id, PrinterSlot::First, 1, QStringLiteral("r"));
         const int job = spooled(id);
         j.markSubmitted(id, PrinterSlot::First, 1, job);
         printer.find(job)->state = JobState::Cancelled;
         j.markFailed(id, PrinterSlot::First, 1);
       },
       2},
  };
  configure(
      [](PrintSettings& settings) { settings.printer(PrinterSlot::First).printer = QStringLiteral("A"); });
  for (const Case& c : cases) {
    SCOPED_TRACE(c.point);
    printer.jobs.clear();
    const int id = order();
    service.reset();
    {
      PrintJournal journal(QString::fromLatin1(PrintJournal::kFileName), QByteArray(build::kDbPassword));
      c.leave(journal, QString::number(id));
    }
    startService();
    cycle();
    cycle();
    EXPECT_EQ(int(printer.jobs.size()), c.jobs);
    EXPECT_EQ(printed(id), QStringLiteral("1"));
  }
}

TEST_F(DispatchCycleTest, RefusedMarkingIsRetriedWithoutPrintingAgainAndOthersGoOn) {
  configure(
      [](PrintSettings& settings) { settings.printer(PrinterSlot::First).printer = QStringLiteral("A"); });
  const int refused = order();
  const int other = order();
  db.exec(QStringLiteral(
              "CREATE TRIGGER refuse_mark BEFORE UPDATE ON orders FOR EACH ROW "
              "IF NEW.id = %1 THEN SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'marcação recusada'; END IF")
              .arg(refused));
  cycle();
  cycle();
  EXPECT_EQ(printed(refused), QStringLiteral("0"));
  EXPECT_EQ(printed(other), QStringLiteral("1"));
  EXPECT_EQ(log.filter(QStringLiteral("Pedido 1001 impresso, mas não foi marcado como impresso")).size(), 1)
      << log.join(u'\n').toStdString();
  db.exec(QStringLiteral("DROP TRIGGER refuse_mark"));
  cycle();
  EXPECT_EQ(printed(refused), QStringLiteral("1"));
  EXPECT_EQ(log.filter(QStringLiteral("Pedido 1001 marcado como impresso")).size(), 1);
  EXPECT_EQ(printer.jobs.size(), 2u);
  EXPECT_EQ(log.filter(QStringLiteral(" - Maria WhatsApp: ")).size(), 2);  // one line per order
}

TEST_F(DispatchCycleTest, DamagedJournalIsSetAsideLoggedAndPrintingGoesOn) {
  configure(
      [](PrintSettings& settings) { settings.printer(PrinterSlot::First).printer = QStringLiteral("A"); });
  service.reset();
  testsupport::writeBytes(dir.filePath(QString::fromLatin1(PrintJournal::kFileName)), QByteArray(8192, 'x'));
  startService();
  const int id = order();
  cycle();
  EXPECT_EQ(printed(id), QStringLiteral("1"));
  ASSERT_FALSE(log.isEmpty());
  EXPECT_TRUE(log.first().contains(QStringLiteral("Diário de impressão danificado")))
      << log.first().toStdString();
  EXPECT_EQ(QDir(dir.path()).entryList({QStringLiteral("journal.sdb.damaged-*")}).size(), 1);
}

TEST_F(DispatchCycleTest, ServerDownEndsTheCyclesUntilItIsBackAndNothingIsLost) {
  configure(
      [](PrintSettings& settings) { settings.printer(PrinterSlot::First).printer = QStringLiteral("A"); });
  const int first = order();
  cycle();
  const int second = order();
  testsupport::stopMariaDb();
  EXPECT_THROW(cycle(), Error);
  EXPECT_THROW(cycle(), Error);
  const QStringList failures = log.filter(QStringLiteral("Falha ao buscar os pedidos"));
  EXPECT_EQ(failures.size(), 1) << log.join(u'\n').toStdString();
  // Time-stamped like every other line of the log. (No ASSERT here: the server must be started again.)
  EXPECT_TRUE(
      failures.value(0).startsWith(QStringLiteral("12-01-25 14:30:05 - Falha ao buscar os pedidos: ")))
      << failures.value(0).toStdString();
  testsupport::startMariaDb();
  cycle();
  EXPECT_EQ(printed(first), QStringLiteral("1"));
  EXPECT_EQ(printed(second), QStringLiteral("1"));
  EXPECT_EQ(printer.jobs.size(), 2u);
}

// A receipt over the bounds (5,000 lines, 1 MiB) fails its order alone, before its receipt
// statement is sent or anything printed; the orders behind it print. The oversized one is the order
// that made the receipt statement end the connection at every cycle ("server has gone away"):
// 1,000 quantity entries of 1,000 additionals, over 30 MB of receipt from 91 KB of order. A
// customer's note of 6,000 lines no longer gets there: it is cut short and the order prints.
TEST_F(DispatchCycleTest, OversizedReceiptFailsItsOrderAloneBeforeAnythingIsSent) {
  dir.installTemplate();
  service->setReceiptPrinter(nullptr);
  configure([](PrintSettings& settings) {
    settings.printer(PrinterSlot::First).printer = QStringLiteral("Termica80");
  });
  QStringList additionals, amounts;
  for (int i = 0; i < 1000; ++i) {
    additionals << QStringLiteral(
        R"({"id":"7","name":"Adicional de bacon crocante","price":"0","additional_category_id":"ac"})");
    amounts << QStringLiteral(R"("7_1")");
  }
  const QString wide =
      QStringLiteral(
          R"({"customerName":"Ana","cart":[{"amount":1,"item":[{"name":"Pizza","price":"30.00","categoryId":"c1"}],"additionals":[%1],"additionalsAmount":[%2]}]})")
          .arg(additionals.join(u','), amounts.join(u','));
  ASSERT_GT(wide.size(), 90000);
  // "\\n" in the statement's literal is "\n" in the stored JSON: a line break in the note.
  const QString tall = QStringLiteral(R"({"customerName":"Bia","note":"%1","cart":[]})")
                           .arg(QStringLiteral("linha\\\\n").repeated(6000));

  const int before = printtest::queuePdfs(QStringLiteral("Termica80")).size();
  const int good1 = order();
  const int wideId = order({}, wide);
  const int tallId = order({}, tall);
  const int good2 = order();
  cycle();
  printtest::waitForPdfs(QStringLiteral("Termica80"), before + 3);
  cycle();
  EXPECT_EQ(printed(good1), QStringLiteral("1"));
  EXPECT_EQ(printed(good2), QStringLiteral("1"));
  EXPECT_EQ(printed(wideId), QStringLiteral("0"));
  EXPECT_EQ(printed(tallId), QStringLiteral("1"));
  EXPECT_EQ(printtest::queuePdfs(QStringLiteral("Termica80")).size(), before + 3);
  EXPECT_TRUE(log.filter(QStringLiteral("Falha")).isEmpty()) << log.join(u'\n').toStdString();
  // Once each, as any failing order.
  const QRegularExpression tooLarge(
      QStringLiteral("Pedido (\\d+) não impresso: comprovante grande demais \\((\\d+) linhas\\)$"));
  QStringList codes;
  for (const QString& line : log) {
    const QRegularExpressionMatch match = tooLarge.match(line);
    if (!match.hasMatch()) continue;
    codes << match.captured(1);
  }
  EXPECT_EQ(codes, QStringList{QStringLiteral("1002")}) << log.join(u'\n').toStdString();
}

// A lost connection ends the cycle with a line that says which step lost it.
TEST_F(DispatchCycleTest, FailureThatEndsTheCycleNamesItsStep) {
  struct Case {
    const char* step;
    bool waiting;    // the first order's job stays in the spooler, so its marking comes later
    QString second;  // order data of a second order
    QString line;
  };
  const QString withAdditional = QStringLiteral(
      R"({"customerName":"Bia","cart":[{"amount":1,"item":[{"name":"Pizza","price":"30.00","categoryId":"c1"}],)"
      R"("additionals":[{"id":"9","name":"Borda","price":"0","additional_category_id":"ac1"}],"additionalsAmount":["9_1"]}]})");
  const Case cases[] = {
      {"marking", false, {}, QStringLiteral("Falha ao marcar o pedido %1 como impresso: ")},
      // The second order's additional is the first to need the additional categories.
      {"lookup", true, withAdditional, QStringLiteral("Falha ao consultar as categorias do pedido %1: ")},
  };
  configure(
      [](PrintSettings& settings) { settings.printer(PrinterSlot::First).printer = QStringLiteral("A"); });
  for (const Case& c : cases) {
    SCOPED_TRACE(c.step);
    startService();  // fresh lookups
    log.clear();
    printer.jobs.clear();
    printer.newJobState = c.waiting ? JobState::Pending : JobState::Completed;
    const int first = order();
    const int second = c.second.isEmpty() ? 0 : order({}, c.second);
    const QString failing = QString::number(1000 + orders);  // the last order fails in either case
    bool stopped = false;
    printer.onRender = [&](const QString&) {
      if (!std::exchange(stopped, true)) testsupport::stopMariaDb();
    };
    EXPECT_THROW(cycle(), Error);
    printer.onRender = {};
    testsupport::startMariaDb();
    const QStringList failures = log.filter(QStringLiteral("Falha ao"));
    ASSERT_EQ(failures.size(), 1) << log.join(u'\n').toStdString();
    EXPECT_TRUE(failures[0].contains(c.line.arg(failing))) << failures[0].toStdString();

    // Back again: everything printed once and marked.
    printer.setAll(JobState::Completed);
    printer.newJobState = JobState::Completed;
    service->connect(true);
    cycle();
    cycle();
    EXPECT_EQ(printed(first), QStringLiteral("1"));
    if (second) {
      EXPECT_EQ(printed(second), QStringLiteral("1"));
    }
    EXPECT_EQ(int(printer.jobs.size()), second ? 2 : 1);
  }
}

TEST_F(DispatchCycleTest, PrintsOnARealQueueAndMarksTheOrder) {
  dir.installTemplate();
  service->setReceiptPrinter(nullptr);
  configure([](PrintSettings& settings) {
    settings.printer(PrinterSlot::First).printer = QStringLiteral("Termica80");
  });
  const int before = printtest::queuePdfs(QStringLiteral("Termica80")).size();
  const int id = order();
  cycle();
  const QStringList pdfs = printtest::waitForPdfs(QStringLiteral("Termica80"), before + 1);
  const QString text = printtest::runOk(QStringLiteral("pdftotext"),
                                        {QStringLiteral("-layout"), pdfs.last(), QStringLiteral("-")});
  EXPECT_TRUE(text.contains(QStringLiteral("Pizzaria Boa"))) << text.toStdString();
  EXPECT_TRUE(text.contains(QStringLiteral("Pizza"))) << text.toStdString();
  // Marked once CUPS has completed the job: at the latest at the next cycle.
  cycle();
  EXPECT_EQ(printed(id), QStringLiteral("1"));
  EXPECT_EQ(printtest::queuePdfs(QStringLiteral("Termica80")).size(), before + 1);
}

// An order printed and marked comes back: the platform resets its printed flag, or a new order
// takes its id. What comes out is the order as the platform holds it now, with its own code;
// never a blank page marked as its receipt.
TEST_F(DispatchCycleTest, OrderPrintedAgainCarriesItsCurrentReceiptOnARealQueue) {
  struct Case {
    const char* name;
    bool newOrder;  // else the same order, its printed flag reset
  };
  const Case cases[] = {{"printed flag reset", false}, {"id reused by a new order", true}};
  dir.installTemplate();
  service->setReceiptPrinter(nullptr);
  configure([](PrintSettings& settings) {
    settings.printer(PrinterSlot::First).printer = QStringLiteral("Termica80");
  });
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int id = order();
    const QString firstCode = QString::number(1000 + orders);
    int before = printtest::queuePdfs(QStringLiteral("Termica80")).size();
    cycle();
    printtest::waitForPdfs(QStringLiteral("Termica80"), before + 1);
    cycle();
    ASSERT_EQ(printed(id), QStringLiteral("1")) << log.join(u'\n').toStdString();

    QString code = firstCode;
    const QString data =
        QString::fromUtf8(kOrderData).replace(QStringLiteral("Maria"), QStringLiteral("Joana"));
    if (c.newOrder) {
      db.exec(QStringLiteral("DELETE FROM orders WHERE id=%1").arg(id));
      order(QStringLiteral("id=%1").arg(id), data);
      code = QString::number(1000 + orders);
    } else {
      db.exec(QStringLiteral("UPDATE orders SET printed=0, order_data='%1' WHERE id=%2").arg(data).arg(id));
    }
    before = printtest::queuePdfs(QStringLiteral("Termica80")).size();
    cycle();
    const QStringList pdfs = printtest::waitForPdfs(QStringLiteral("Termica80"), before + 1);
    ASSERT_EQ(pdfs.size(), before + 1);
    const QString text = printtest::pdfText(pdfs.last());
    EXPECT_TRUE(text.contains(code)) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("Nome: Joana"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("Pizza"))) << text.toStdString();
    cycle();
    EXPECT_EQ(printed(id), QStringLiteral("1")) << log.join(u'\n').toStdString();
    EXPECT_EQ(printtest::queuePdfs(QStringLiteral("Termica80")).size(), before + 1);
  }
}

// The store's server reached through a second address and port (a failover address, a relay)
// while a job waits in a paused queue: the order is the same order, its job is not sent again,
// and it is marked once the queue has printed it.
TEST_F(DispatchCycleTest, ServerReachedThroughAnotherAddressKeepsItsWaitingJob) {
  dir.installTemplate();
  service->setReceiptPrinter(nullptr);
  const QString queue = QStringLiteral("Relay80");
  printtest::addQueue(queue);
  struct QueueGone {
    QString name;
    ~QueueGone() { printtest::deleteQueue(name); }
  } queueGone{queue};
  printtest::cupsAdmin(QStringLiteral("cupsdisable"), {queue});
  const int before = printtest::queuePdfs(queue).size();  // a folder left by an earlier run
  configure([&](PrintSettings& settings) { settings.printer(PrinterSlot::First).printer = queue; });
  const int id = order();
  cycle();
  cycle();
  ASSERT_EQ(printed(id), QStringLiteral("0"));

  testsupport::TcpRelay relay(db.params().host, db.params().port);
  ConnectionSettings through = db.connectionSettings();
  through.port = QString::number(relay.port());
  service->resetConnection(through);
  service->connect(true);
  cycle();
  cycle();
  EXPECT_EQ(printed(id), QStringLiteral("0"));

  printtest::cupsAdmin(QStringLiteral("cupsenable"), {queue});
  const QStringList pdfs = printtest::waitForPdfs(queue, before + 1);
  cycle();
  cycle();
  EXPECT_EQ(printed(id), QStringLiteral("1")) << log.join(u'\n').toStdString();
  ASSERT_EQ(printtest::queuePdfs(queue).size(), before + 1) << log.join(u'\n').toStdString();
  const QString text = printtest::pdfText(pdfs.last());
  EXPECT_TRUE(text.contains(QStringLiteral("1001"))) << text.toStdString();
  EXPECT_TRUE(text.contains(QStringLiteral("Nome: Maria"))) << text.toStdString();
}
