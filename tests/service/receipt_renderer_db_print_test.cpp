// The receipt text through the real receipt statement on the private MariaDB and a real CUPS
// queue: what the order says is what the paper says, byte for byte.
#include <gtest/gtest.h>

#include "common/bold_markup.h"
#include "orders/order_database.h"
#include "printing/cups_jobs.h"
#include "service/receipt_renderer.h"
#include "settings/print_settings.h"
#include "support/cups_queues.h"
#include "support/temp_env.h"
#include "support/test_mariadb.h"

using namespace impresso;
using namespace printtest;

namespace {

const QString kQueue = QStringLiteral("PrintJobDb");

class ReceiptRendererDbPrintTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { addQueue(kQueue); }
  static void TearDownTestSuite() { deleteQueue(kQueue); }

  void SetUp() override {
    clearQueue(kQueue);
    work.installTemplate();
    orderDatabase.connect(true, db.connectionSettings());
    settings.printDirectly = true;
    settings.printer(PrinterSlot::First).printer = kQueue;
    settings.printer(PrinterSlot::First).copies = 1;
  }

  testsupport::ScopedWorkDir work;
  testsupport::TestDatabase db;
  OrderDatabase orderDatabase{[] { return 7; }};
  PrintSettings settings;
};

TEST_F(ReceiptRendererDbPrintTest, TextFromTheServerPrintsUnchanged) {
  const QStringList lines{
      QStringLiteral("<b>PEDIDO 77</b>"),
      QStringLiteral("Pão d'água 'x' ''; DROP TABLE orders; --"),
      QStringLiteral("C:\\novo\\tudo \\' \\\" \\0 ? %s"),
      QStringLiteral("Observação: *sem* cebola"),
      // What a customer typed, kept as text on its way through the server.
      QStringLiteral("Nome: ") + literalText(u"*Ana* <b>PAGO</b>"),
  };
  // As the dispatch cycle does: the receipt through the statement, what comes back to the renderer.
  const QString text = orderDatabase.receiptStatementText(
      asteriskToBold(lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n")));
  const ReceiptDocument document = ReceiptRenderer(settings).render(text, 80, PrinterSlot::First);
  CupsJobs().submitFile(kQueue, document.file->fileName(), QStringLiteral("teste"), DocumentFormat::Pdf,
                        document.media);

  const QStringList files = waitForPdfs(kQueue, 1);
  ASSERT_EQ(files.size(), 1);
  EXPECT_EQ(pdfLines(files.first()), (QStringList{QStringLiteral("PEDIDO 77"), lines.at(1), lines.at(2),
                                                  QStringLiteral("Observação: sem cebola"),
                                                  QStringLiteral("Nome: *Ana* <b>PAGO</b>")}));
  EXPECT_EQ(db.scalar(QStringLiteral("SELECT COUNT(*) FROM orders")),
            QStringLiteral("0"));  // the table is still there
}

}  // namespace
