// Direct printing of the report service through a real CUPS queue.
#include <gtest/gtest.h>

#include "print_test_util.h"
#include "reports/service_report.h"
#include "support/temp_env.h"

using namespace impresso;
using namespace printtest;

namespace {

const QString kQueue = QStringLiteral("ServiceReport80");
const QString kRefusing = QStringLiteral("ServiceReportRecusa");

class ServiceReportPrintTest : public ::testing::Test {
 protected:
  // Suite-level setup: both queues exist for every test, and rejectJobs makes kRefusing turn away
  // each submission.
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
    // Emptying kQueue per test keeps earlier PDFs out of waitForPdfs. PrepareRel gets the name of
    // the template installed just before it.
    clearQueue(kQueue);
    work.installTemplate();
    service.PrepareRel(&query, QStringLiteral("comprovante.fr3"));
  }

  testsupport::ScopedWorkDir work;
  QObject owner;
  // One field holding bold markup and CRLF line breaks. The expected PDF text is "Direto" and "sem
  // diálogo" with no tags.
  TMemoryQuery query{QStringLiteral("q"), {QStringLiteral("comprovante")}, {{QStringLiteral("<b>Direto</b>\r\nsem diálogo\r\n")}}};
  // Built after owner and destroyed before it, by member declaration order.
  TServiceReport service{&owner};
};

TEST_F(ServiceReportPrintTest, PrintsOnTheNamedPrinterWhateverItsLetterCase) {
  // A lowercased queue name must still land the job on kQueue.
  service.SetPrinter(kQueue.toLower());
  EXPECT_TRUE(service.Print(false)) << service.Report()->lastPrintError().toStdString();
  const QStringList files = waitForPdfs(kQueue, 1);
  ASSERT_EQ(files.size(), 1);
  EXPECT_EQ(pdfLines(files.first()), (QStringList{QStringLiteral("Direto"), QStringLiteral("sem diálogo")}));
}

TEST_F(ServiceReportPrintTest, RefusedJobOrMissingPrinterReturnsFalse) {
  service.SetPrinter(kRefusing);
  EXPECT_FALSE(service.Print(false));
  EXPECT_TRUE(service.Report()->lastPrintError().contains(kRefusing)) << service.Report()->lastPrintError().toStdString();

  service.SetPrinter(QStringLiteral("NaoInstalada"));
  EXPECT_FALSE(service.Print(false));
  // With a count of 0 both queues must hold no PDF, so neither the refused job nor the missing
  // printer produced output.
  EXPECT_TRUE(waitForPdfs(kRefusing, 0).isEmpty());
  EXPECT_TRUE(waitForPdfs(kQueue, 0).isEmpty());
}

}  // namespace
