// Direct printing of the report service through a real CUPS queue.
#include <gtest/gtest.h>

#include "support/cups_queues.h"
#include "reports/report_service.h"
#include "support/temp_env.h"

using namespace impresso;
using namespace printtest;

namespace {

const QString kQueue = QStringLiteral("ServiceReport80");
const QString kRefusing = QStringLiteral("ServiceReportRecusa");

class ServiceReportPrintTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    addQueue(kQueue);
    addQueue(kRefusing);
    rejectJobs(kRefusing);
  }
  static void TearDownTestSuite() {
    deleteQueue(kQueue);
    deleteQueue(kRefusing);
  }
  void SetUp() override {
    clearQueue(kQueue);
    work.installTemplate();
    service.prepare(&query, QStringLiteral("comprovante.fr3"));
  }

  testsupport::ScopedWorkDir work;
  QObject owner;
  MemoryQuery query{QStringLiteral("q"), {QStringLiteral("comprovante")}, {{QStringLiteral("<b>Direto</b>\r\nsem diálogo\r\n")}}};
  ReportService service{&owner};
};

TEST_F(ServiceReportPrintTest, PrintsOnTheNamedPrinterWhateverItsLetterCase) {
  service.setPrinter(kQueue.toLower());
  EXPECT_TRUE(service.print(false)) << service.report()->lastPrintError().toStdString();
  const QStringList files = waitForPdfs(kQueue, 1);
  ASSERT_EQ(files.size(), 1);
  EXPECT_EQ(pdfLines(files.first()), (QStringList{QStringLiteral("Direto"), QStringLiteral("sem diálogo")}));
}

TEST_F(ServiceReportPrintTest, RefusedJobOrMissingPrinterReturnsFalse) {
  service.setPrinter(kRefusing);
  EXPECT_FALSE(service.print(false));
  EXPECT_TRUE(service.report()->lastPrintError().contains(kRefusing)) << service.report()->lastPrintError().toStdString();

  service.setPrinter(QStringLiteral("NaoInstalada"));
  EXPECT_FALSE(service.print(false));
  EXPECT_TRUE(waitForPdfs(kRefusing, 0).isEmpty());
  EXPECT_TRUE(waitForPdfs(kQueue, 0).isEmpty());
}

}  // namespace
