// The built program in a real X server (the private Xvfb of scripts/services/xvfb-start), against
// the private MariaDB and the private CUPS with its PDF queues: it starts by itself with the
// stored connection, prints a store's order on "Termica80" and marks it printed. Also the start-up
// rules seen from outside: a missing template ends the program before any settings work, a killed
// instance does not block the next start, and a second instance is refused. Without the services'
// environment the tests fail.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QThread>
#include <memory>
#include <stdexcept>

#include "service/print_service.h"
#include "settings/base64_file.h"
#include "settings/local_settings.h"
#include "settings/print_settings.h"
#include "support/cups_queues.h"
#include "support/program_e2e.h"
#include "support/temp_env.h"
#include "support/test_mariadb.h"

using namespace impresso;
using namespace e2e;

namespace {

const QString kMainTitle = QStringLiteral("Serviço de impressão");
const QString kBoxTitle = QStringLiteral("Impresso");  // the program's message boxes
const QString kQueue = QStringLiteral("Termica80");
constexpr int kStoreId = 42;

class ImpressoE2eTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(runtime.isValid());
    display();
    ASSERT_TRUE(QFile::exists(QStringLiteral(IMPRESSO_BINARY_DIR "/src/app/impresso")));
  }
  void TearDown() override {
    // Nothing of ours may stay on the shared screen.
    EXPECT_EQ(countViewable(kMainTitle), 0);
  }

  testsupport::ScopedWorkDir work;
  QTemporaryDir runtime;
};

TEST_F(ImpressoE2eTest, MissingTemplateEndsBeforeAnySettingsWork) {
  Program program(work.path(), runtime.path());
  ASSERT_TRUE(waitFor([] { return countViewable(kBoxTitle) == 1; }, 60000)) << program.output().toStdString();
  EXPECT_EQ(countViewable(kMainTitle), 0);
  // The settings database was never opened, so nothing was created.
  EXPECT_EQ(QDir(work.path()).entryList(QDir::Files | QDir::Hidden), QStringList());
  program.kill();
}

TEST_F(ImpressoE2eTest, DamagedSettingsAreReportedBeforeTheWindowOpens) {
  work.installTemplate();
  for (const char* name : {LocalSettings::kSettingsFile, LocalSettings::kCompanionFile}) {
    QFile f(work.filePath(QString::fromLatin1(name)));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QByteArray(4096, 'x'));
  }
  Program program(work.path(), runtime.path());
  // The error box comes first; the main window waits until it is answered.
  ASSERT_TRUE(waitFor([] { return countViewable(kBoxTitle) == 1; }, 60000)) << program.output().toStdString();
  QThread::msleep(500);
  EXPECT_EQ(countViewable(kMainTitle), 0);
  EXPECT_TRUE(program.running());
  saveScreenshot(QString(), QStringLiteral("impresso_e2e_damaged_settings"));
  program.kill();
}

TEST_F(ImpressoE2eTest, PrintsAStoresOrderAndMarksItPrinted) {
  work.installTemplate();
  testsupport::TestDatabase db;
  db.exec(QStringLiteral("INSERT INTO company (id, name) VALUES (%1, 'Pizzaria Bella'); "
                         "INSERT INTO users_company (id, name) VALUES (3, 'Pizzaria Bella'); "
                         "INSERT INTO users_client (id, phone_number, name) VALUES (5, '11988887777', 'Maria Souza');")
              .arg(kStoreId));

  // The settings, stored by the program's own code in the prepared folder.
  PrintSettings settings;
  settings.storeId = kStoreId;
  settings.printer(PrinterSlot::First).printer = kQueue;
  settings.printer(PrinterSlot::First).copies = 1;
  settings.printer(PrinterSlot::First).leftMargin = 0;
  settings.printDirectly = true;
  settings.paperWidth = 80;
  ASSERT_TRUE(settings.save());
  // An icon of the store's own (a 24 x 24 green square), applied from the settings at start.
  const QString iconSource = work.filePath(QStringLiteral("loja.ico"));
  {
    QImage icon(24, 24, QImage::Format_ARGB32);
    icon.fill(Qt::green);
    ASSERT_TRUE(icon.save(iconSource, "ico"));
  }
  {
    LocalSettings settings;
    ASSERT_NO_THROW(settings.open());
    settings.setIcon(fileToBase64(iconSource));
    settings.saveAppearance();
    const auto& p = db.params();
    settings.saveConnection([&](ConnectionSettings& c) {
      c.server = p.host;
      c.port = QString::number(p.port);
      c.database = db.name();
      c.username = p.user;
      c.password = p.password;
      c.domain = QStringLiteral("pizzariabella.com.br");
      return true;
    });
  }
  printtest::clearQueue(kQueue);

  // A first instance that dies without any chance to clean up does not block the next start.
  {
    Program crashed(work.path(), runtime.path());
    ASSERT_TRUE(waitFor([] { return countViewable(kMainTitle) == 1; }, 60000)) << crashed.output().toStdString();
    crashed.kill();
    ASSERT_TRUE(waitFor([] { return countViewable(kMainTitle) == 0; }, 30000));
  }

  const int order = db.insertOrder(
      {QStringLiteral("code='E2E-42'"), QStringLiteral("company_id=%1").arg(kStoreId),
       QStringLiteral("user_company_id=3"), QStringLiteral("user_client_id=5"), QStringLiteral("status=1"),
       QStringLiteral("printed=0"), QStringLiteral("date_created='2025-06-01 19:45:00'"),
       QStringLiteral("delivery_type=1"), QStringLiteral("payment_method=1"), QStringLiteral("price_order=59.80"),
       QStringLiteral("price_delivery=5"), QStringLiteral("price_total=64.80"),
       QStringLiteral("user_client_phone_number='11988887777'"),
       QStringLiteral("order_data='{\"customer_name\":\"Maria Souza\",\"note\":\"Sem cebola\",\"cart\":["
                      "{\"amount\":2,\"price\":29.9,\"item\":[{\"id\":1,\"name\":\"Pizza Calabresa\",\"amount\":1,"
                      "\"price\":\"29.90\"}]}]}'")});

  Program program(work.path(), runtime.path());
  ASSERT_TRUE(waitFor([] { return countViewable(kMainTitle) == 1; }, 60000)) << program.output().toStdString();

  // The first cycle comes one interval (10 s) after the start.
  QStringList pdfs;
  try {
    pdfs = printtest::waitForPdfs(kQueue, 1, 120000);
  } catch (...) {
    // The window's log says why.
    saveScreenshot(windowId(kMainTitle), QStringLiteral("impresso_e2e_failure"));
    ADD_FAILURE() << "program output:\n" << program.output().toStdString();
    throw;
  }
  ASSERT_EQ(pdfs.size(), 1);
  const QString text = printtest::pdfText(pdfs[0]);
  EXPECT_TRUE(text.contains(QStringLiteral("E2E-42"))) << text.toStdString();
  EXPECT_TRUE(text.contains(QStringLiteral("Maria Souza"))) << text.toStdString();
  EXPECT_TRUE(text.contains(QStringLiteral("Pizza Calabresa"))) << text.toStdString();
  EXPECT_TRUE(text.contains(QStringLiteral("Sem cebola"))) << text.toStdString();

  // The stored icon was written out and is the windows' icon.
  EXPECT_TRUE(QFile::exists(work.filePath(QStringLiteral("ico.ico"))));
  const QString icon = printtest::runOk(QStringLiteral("xprop"), {QStringLiteral("-display"), display(),
                                                                  QStringLiteral("-id"), windowId(kMainTitle),
                                                                  QStringLiteral("_NET_WM_ICON")});
  EXPECT_TRUE(icon.contains(QStringLiteral("24 x 24"))) << icon.left(200).toStdString();

  const QString printedQuery = QStringLiteral("select printed from orders where id=%1").arg(order);
  EXPECT_TRUE(waitFor([&] { return db.scalar(printedQuery) == "1"; }, 30000));
  EXPECT_TRUE(program.running());

  // Let the log line reach the window, then keep a picture of it for review.
  QThread::msleep(1500);
  saveScreenshot(windowId(kMainTitle), QStringLiteral("impresso_e2e_main_window"));

  // A second instance says so and never shows a window of its own.
  {
    Program second(work.path(), runtime.path());
    EXPECT_TRUE(waitFor([] { return countViewable(kBoxTitle) == 1; }, 60000)) << second.output().toStdString();
    saveScreenshot(QString(), QStringLiteral("impresso_e2e_second_instance"));
    EXPECT_EQ(countViewable(kMainTitle), 1);
    second.kill();
  }

  // Printed once: the next cycles find nothing more to print.
  QThread::msleep(11000);
  EXPECT_EQ(printtest::waitForPdfs(kQueue, 1).size(), 1);
  EXPECT_TRUE(program.running());
  program.kill();
  EXPECT_TRUE(waitFor([] { return countViewable(kMainTitle) == 0; }, 30000));
}

}  // namespace
