// `impresso render --code N`: an order of the store read from the database configured in the
// current folder, composed with the user's print settings, printed or not; and its answers when
// the folder, the database or the order is not there. Against the private MariaDB; no display.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include "cli/cli_program.h"
#include "settings/local_settings.h"
#include "settings/print_settings.h"
#include "support/cups_queues.h"
#include "support/store_setup.h"
#include "support/temp_env.h"
#include "support/test_mariadb.h"

using namespace impresso;
using clitest::kTemplate;
using clitest::ProgramRun;
using clitest::runImpresso;

namespace {

constexpr int kStoreId = 42;

class RenderCodeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    db.exec(QStringLiteral("INSERT INTO company (id, name) VALUES (%1, 'Pizzaria Bella'), (43, 'Outra Loja'); "
                           "INSERT INTO users_company (id, name) VALUES (3, 'Caixa'); "
                           "INSERT INTO category (id, company_id, name) VALUES ('C1', %1, 'Pizzas')")
                .arg(kStoreId));
    PrintSettings settings;
    settings.storeId = kStoreId;
    settings.paperWidth = 58;
    ASSERT_TRUE(settings.save());
    testsupport::storeConnection(db.connectionSettings());
  }

  int order(const QString& code, int store, bool printed) {
    return db.insertOrder(
        {QStringLiteral("code='%1'").arg(code), QStringLiteral("company_id=%1").arg(store),
         QStringLiteral("user_company_id=3"), QStringLiteral("status=1"),
         QStringLiteral("printed=%1").arg(printed ? 1 : 0), QStringLiteral("delivery_type=1"),
         QStringLiteral("date_created='2025-01-12 19:07:00'"),
         QStringLiteral("order_data='{\"customer_name\":\"Maria Conceição\",\"cart\":[{\"amount\":2,\"price\":30,"
                        "\"item\":[{\"id\":\"1\",\"name\":\"Pizza Calabresa\",\"category_id\":\"C1\"}]}]}'")});
  }
  QStringList textOf(const QString& file) {
    QFile f(work.filePath(file));
    if (!f.open(QIODevice::ReadOnly)) return {};
    return QString::fromUtf8(f.readAll()).split(QStringLiteral("\r\n"));
  }

  testsupport::ScopedWorkDir work;
  testsupport::TestDatabase db;
};

TEST_F(RenderCodeTest, StoredOrderWithTheUsersSettings) {
  order(QStringLiteral("8001"), kStoreId, true);  // printed already: support reproduces it
  const ProgramRun r = runImpresso({"render", "--code", "8001", "--out", "r.txt", "--template", kTemplate},
                                   work.path());
  ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
  EXPECT_EQ(r.out, "");
  const QStringList lines = textOf("r.txt");
  ASSERT_FALSE(lines.isEmpty());
  EXPECT_EQ(lines.value(0), "8001");
  EXPECT_EQ(lines.value(1), "Pizzaria Bella");
  // The stored paper is 58 mm: its rule is 31 dashes; the category comes from the database.
  EXPECT_EQ(lines.value(2), QString(31, '-'));
  EXPECT_TRUE(lines.contains("Nome: Maria Conceição")) << lines.join('\n').toStdString();
  EXPECT_TRUE(lines.contains("Pizza Calabresa")) << lines.join('\n').toStdString();

  // --paper wins over the stored width; a PDF is the receipt too.
  const ProgramRun pdf = runImpresso(
      {"render", "--code", "8001", "--paper", "80", "--out", "r.pdf", "--template", kTemplate}, work.path());
  ASSERT_EQ(pdf.exitCode, 0) << pdf.err.toStdString();
  const QStringList pdfLines = printtest::pdfLines(work.filePath("r.pdf"));
  EXPECT_TRUE(pdfLines.contains(QString(41, '-'))) << pdfLines.join('\n').toStdString();
}

TEST_F(RenderCodeTest, OrdersThatAreNotTheStoresAreNotFound) {
  order(QStringLiteral("8002"), 43, false);
  // Another store's order, no such code, and a code that would widen the statement if it were
  // pasted into it.
  for (const QString& code : {QStringLiteral("8002"), QStringLiteral("9999"), QStringLiteral("8002' or '1'='1")}) {
    const ProgramRun r = runImpresso({"render", "--code", code, "--out", "r.txt", "--template", kTemplate},
                                     work.path());
    EXPECT_EQ(r.exitCode, 1) << code.toStdString();
    EXPECT_TRUE(r.err.contains(QStringLiteral("Pedido %1 não encontrado na loja 42").arg(code)))
        << r.err.toStdString();
    EXPECT_FALSE(QFile::exists(work.filePath("r.txt")));
  }
}

TEST_F(RenderCodeTest, UnreachableDatabaseIsAFailure) {
  LocalSettings local;
  ASSERT_NO_THROW(local.open());
  local.saveConnection([&](ConnectionSettings& stored) {
    stored.server = QStringLiteral("127.0.0.1");
    stored.port = QStringLiteral("1");  // nothing listens there
    return true;
  });
  local.close();
  const ProgramRun r = runImpresso({"render", "--code", "8001", "--out", "r.txt", "--template", kTemplate},
                                   work.path());
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_TRUE(r.err.contains("Não foi possível ler o pedido 8001 do banco de dados")) << r.err.toStdString();
}

}  // namespace
