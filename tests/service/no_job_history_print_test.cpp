// The print service on a private CUPS that keeps no job history ("PreserveJobHistory No") and the
// private MariaDB: a finished job is forgotten by the scheduler at once, yet each order prints
// once and is marked, its end learned from the scheduler's job events.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QThread>
#include <memory>

#include "platform/regional_settings.h"
#include "service/print_service.h"
#include "settings/print_settings.h"
#include "support/cups_queues.h"
#include "support/own_cups.h"
#include "support/temp_env.h"
#include "support/test_mariadb.h"

using namespace impresso;
using namespace printtest;

namespace {

const char kOrderData[] =
    R"({"customerName":"Maria","cart":[{"amount":1,"item":[{"name":"Pizza","price":"30.00","categoryId":"c1"}]}]})";

class NoJobHistoryTest : public ::testing::Test {
 protected:
  // The daemon is this test's own; the environment points the service at it.
  static void SetUpTestSuite() {
    s_cups = std::make_unique<OwnCups>(QStringList{QStringLiteral("--no-job-history")});
  }
  static void TearDownTestSuite() { s_cups.reset(); }

  testsupport::ScopedWorkDir dir;
  ScopedRegionalSettings regional{RegionalSettings::brazilian()};
  testsupport::TestDatabase db;
  inline static std::unique_ptr<OwnCups> s_cups;
};

TEST_F(NoJobHistoryTest, EachOrderPrintsOnceAndIsMarked) {
  ASSERT_TRUE(s_cups && !s_cups->dir().isEmpty()) << "the private CUPS without job history did not start";
  dir.installTemplate();
  db.exec(
      QStringLiteral("INSERT INTO company VALUES (7,'Pizzaria Boa'); INSERT INTO users_company VALUES "
                     "(1,'Atendente'); INSERT INTO category VALUES ('c1',7,'Pizzas')"));
  PrintSettings settings;
  settings.storeId = 7;
  settings.printDirectly = true;
  settings.paperWidth = 80;
  settings.printer(PrinterSlot::First).printer = QStringLiteral("Termica80");
  settings.printer(PrinterSlot::First).copies = 1;
  ASSERT_TRUE(settings.save());
  PrintService service;
  service.resetConnection(db.connectionSettings());
  service.connect(true);

  QList<int> ids;
  for (int i = 1; i <= 3; ++i)
    ids << db.insertOrder({QStringLiteral("code='%1'").arg(1000 + i), QStringLiteral("company_id=7"),
                           QStringLiteral("user_company_id=1"), QStringLiteral("status=1"),
                           QStringLiteral("printed=0"), QStringLiteral("delivery_type=1"),
                           QStringLiteral("date_created=NOW()"),
                           QStringLiteral("order_data='%1'").arg(QString::fromUtf8(kOrderData))});
  QStringList log;
  auto allMarked = [&] {
    for (int id : ids)
      if (db.scalar(QStringLiteral("select printed from orders where id=%1").arg(id)) != QStringLiteral("1"))
        return false;
    return true;
  };
  // As the service's ticks do: the follow-up while jobs are on their way, for at most a minute.
  QElapsedTimer timer;
  timer.start();
  while (!allMarked() && timer.elapsed() < 60000) {
    service.runCycle([&](const QString& line) { log << line; }, 80);
    QThread::msleep(500);
  }
  // A few more ticks: nothing is printed again.
  for (int i = 0; i < 4; ++i) {
    service.runCycle([&](const QString& line) { log << line; }, 80);
    QThread::msleep(250);
  }
  EXPECT_TRUE(allMarked()) << log.join(u'\n').toStdString();
  EXPECT_EQ(waitForPdfs(QStringLiteral("Termica80"), 3).size(), 3) << log.join(u'\n').toStdString();
  QThread::msleep(1000);
  EXPECT_EQ(queuePdfs(QStringLiteral("Termica80")).size(), 3);
  EXPECT_EQ(log.filter(QStringLiteral(" - Maria WhatsApp: ")).size(), 3) << log.join(u'\n').toStdString();
  EXPECT_TRUE(log.filter(QStringLiteral("não impresso")).isEmpty()) << log.join(u'\n').toStdString();
}

}  // namespace
