// The dispatch cycle against the private MariaDB: routing, summary flags, preview mode, marking,
// log lines and failures; one path prints for real on a CUPS PDF queue.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <vector>

#include "common/error.h"
#include "orders/order_database.h"
#include "platform/regional_settings.h"
#include "service/print_service.h"
#include "settings/local_settings.h"
#include "settings/print_settings.h"
#include "support/cups_queues.h"
#include "support/temp_env.h"
#include "support/test_mariadb.h"

using namespace impresso;
using testsupport::TestDatabase;

namespace {

const char kOrderData[] =
    R"({"customerName":"Maria","note":"sem cebola","cart":[{"amount":1,"item":[{"name":"Pizza","price":"30.00","categoryId":"c1"}]}]})";

struct Print {
  bool preview;
  QString text;
  int paper;
  PrinterSlot slot;
};

class DispatchCycleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    db.exec(
        QStringLiteral("INSERT INTO company VALUES (7,'Pizzaria Boa'),(0,'Loja Zero');"
                       "INSERT INTO users_company VALUES (1,'Atendente');"
                       "INSERT INTO users_client VALUES (5,'11 98888-7777','Cliente Cadastrado');"
                       "INSERT INTO category VALUES ('c1',7,'Pizzas')"));
    service = std::make_unique<PrintService>();
    ASSERT_TRUE(service->openError().isEmpty()) << service->openError().toStdString();
    service->localSettings().saveConnection([&](ConnectionSettings& c) {
      c = db.connectionSettings();
      return true;
    });
    service->setClock([] { return QDateTime(QDate(2025, 1, 12), QTime(14, 30, 5)); });
    service->setPrintJobHook([this](bool preview, const QString& text, int paper, PrinterSlot slot) {
      if (failOn && *failOn == slot) throw Error(QStringLiteral("impressora desligada"));
      prints.push_back({preview, text, paper, slot});
    });
  }

  // Stores the print settings and connects as the service start does.
  void configure(const std::function<void(PrintSettings&)>& edit) {
    PrintSettings settings;
    settings.storeId = 7;
    settings.printMode = 1;
    settings.printer(PrinterSlot::First).copies = 1;
    settings.paperWidth = 80;
    edit(settings);
    ASSERT_TRUE(settings.save());
    service->connect(true);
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
  std::unique_ptr<PrintService> service;
  std::vector<Print> prints;
  std::optional<PrinterSlot> failOn;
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
  const std::vector<Case> cases = {
      {"counter slots in order", "A", "B", "C", false, {PrinterSlot::First, PrinterSlot::Second}},
      {"table order to the totem alone", "A", "B", "C", true, {PrinterSlot::Totem}},
      {"table order without totem", "A", "B", "", true, {PrinterSlot::First, PrinterSlot::Second}},
      {"blank printer names are idle", blank, "B", blank, true, {PrinterSlot::Second}},
      {"first slot alone", "A", "", "", false, {PrinterSlot::First}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    configure([&](PrintSettings& settings) {
      settings.printer(PrinterSlot::First).printer = c.first;
      settings.printer(PrinterSlot::Second).printer = c.second;
      settings.printer(PrinterSlot::Totem).printer = c.totem;
      settings.printer(PrinterSlot::First).summary = false;
      settings.printer(PrinterSlot::Second).summary = true;
      settings.printer(PrinterSlot::Totem).summary = true;
    });
    prints.clear();
    const int id = order(c.table ? QStringLiteral("delivery_table='0'") : QString());
    cycle();
    ASSERT_EQ(prints.size(), c.expected.size());
    for (size_t i = 0; i < c.expected.size(); ++i) {
      EXPECT_EQ(prints[i].slot, c.expected[i]);
      EXPECT_EQ(isSummary(prints[i].text), c.expected[i] != PrinterSlot::First);
      EXPECT_FALSE(prints[i].preview);
      EXPECT_EQ(prints[i].paper, 80);
      EXPECT_TRUE(prints[i].text.endsWith(QStringLiteral("\r\n")));
    }
    EXPECT_EQ(printed(id), QStringLiteral("1"));
  }
}

TEST_F(DispatchCycleTest, LogsEachOrderAndMarksItWithEitherStatement) {
  for (int autoAccept : {1, 0}) {
    SCOPED_TRACE(autoAccept);
    configure([&](PrintSettings& settings) {
      settings.printer(PrinterSlot::First).printer = QStringLiteral("A");
      settings.printMode = 0;  // preview
      settings.autoAccept = autoAccept;
    });
    log.clear();
    prints.clear();
    const int a = order();
    const int b = order();
    db.exec(QStringLiteral("UPDATE orders SET user_client_phone_number=NULL WHERE id=%1").arg(b));
    cycle();
    ASSERT_EQ(prints.size(), 2u);
    EXPECT_TRUE(prints[0].preview);
    EXPECT_EQ(log, (QStringList{
                       QStringLiteral("12-01-25 14:30:05 - %1 - Maria WhatsApp: 987 - : 12/01/2025 às 14:25")
                           .arg(1000 + orders - 1),
                       QStringLiteral("12-01-25 14:30:05 - %1 - Maria WhatsApp:  - : 12/01/2025 às 14:25")
                           .arg(1000 + orders)}));
    EXPECT_EQ(printed(a), QStringLiteral("1"));
    EXPECT_EQ(printed(b), QStringLiteral("1"));
    EXPECT_EQ(status(b), QStringLiteral("1"));
  }
  // Nothing left: a cycle with no order prints, logs and marks nothing.
  prints.clear();
  log.clear();
  cycle();
  EXPECT_TRUE(prints.empty());
  EXPECT_TRUE(log.isEmpty());
}

TEST_F(DispatchCycleTest, OrderWithoutSlotsIsLoggedWithItsOwnCustomerAndMarked) {
  configure([](PrintSettings&) {});
  const int a = order({}, QStringLiteral(R"({"customerName":"Ana"})"));
  const int b = order({}, QStringLiteral("not json"));
  cycle();
  EXPECT_TRUE(prints.empty());
  ASSERT_EQ(log.size(), 2);
  EXPECT_TRUE(log[0].contains(QStringLiteral(" - Ana WhatsApp: ")));
  EXPECT_TRUE(log[1].contains(QStringLiteral("1002 -  WhatsApp: ")));
  EXPECT_EQ(printed(a), QStringLiteral("1"));
  EXPECT_EQ(printed(b), QStringLiteral("1"));
}

TEST_F(DispatchCycleTest, PoisonOrderIsReportedOnceAndDoesNotBlockTheOthers) {
  configure(
      [](PrintSettings& settings) { settings.printer(PrinterSlot::First).printer = QStringLiteral("A"); });
  const int good1 = order();
  const int bad = order({}, QStringLiteral("[1,2]"));
  const int good2 = order();
  cycle();
  cycle();
  EXPECT_EQ(printed(good1), QStringLiteral("1"));
  EXPECT_EQ(printed(good2), QStringLiteral("1"));
  EXPECT_EQ(printed(bad), QStringLiteral("0"));
  EXPECT_EQ(prints.size(), 2u);
  const QStringList failures = log.filter(QStringLiteral("não impresso"));
  ASSERT_EQ(failures.size(), 1) << log.join(u'\n').toStdString();
  EXPECT_EQ(
      failures[0],
      QStringLiteral("12-01-25 14:30:05 - Pedido 1002 não impresso: The input value is not a valid Object"));
}

TEST_F(DispatchCycleTest, FailureOnTheSecondSlotLeavesTheOrderUnmarkedAndBothPrintLater) {
  configure([](PrintSettings& settings) {
    settings.printer(PrinterSlot::First).printer = QStringLiteral("A");
    settings.printer(PrinterSlot::Second).printer = QStringLiteral("B");
  });
  const int id = order();
  failOn = PrinterSlot::Second;
  cycle();
  EXPECT_EQ(printed(id), QStringLiteral("0"));
  ASSERT_EQ(prints.size(), 1u);
  EXPECT_EQ(log.filter(QStringLiteral("Pedido 1001 não impresso: impressora desligada")).size(), 1);

  failOn.reset();
  cycle();
  ASSERT_EQ(prints.size(), 3u);
  EXPECT_EQ(prints[1].slot, PrinterSlot::First);
  EXPECT_EQ(prints[2].slot, PrinterSlot::Second);
  EXPECT_EQ(printed(id), QStringLiteral("1"));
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
  EXPECT_EQ(prints.size(), 2u);
}

TEST_F(DispatchCycleTest, PrintsOnARealQueueAndMarksTheOrder) {
  dir.installTemplate();
  service->setPrintJobHook({});
  configure([](PrintSettings& settings) {
    settings.printer(PrinterSlot::First).printer = QStringLiteral("Termica80");
  });
  const int before = printtest::queuePdfs(QStringLiteral("Termica80")).size();
  const int id = order();
  cycle();
  EXPECT_EQ(printed(id), QStringLiteral("1"));
  const QStringList pdfs = printtest::waitForPdfs(QStringLiteral("Termica80"), before + 1);
  const QString text = printtest::runOk(QStringLiteral("pdftotext"),
                                        {QStringLiteral("-layout"), pdfs.last(), QStringLiteral("-")});
  EXPECT_TRUE(text.contains(QStringLiteral("Pizzaria Boa"))) << text.toStdString();
  EXPECT_TRUE(text.contains(QStringLiteral("Pizza"))) << text.toStdString();
}
