// Direct printing of the report service through a real CUPS queue.
#include <gtest/gtest.h>

#include "reports/report_service.h"
#include "support/cups_queues.h"
#include "support/temp_env.h"

using namespace impresso;
using namespace printtest;

namespace {

// kQueue accepts jobs. kRefusing is the same kind of queue but is set to reject them, so a
// submission there fails.
const QString kQueue = QStringLiteral("ServiceReport80");
const QString kRefusing = QStringLiteral("ServiceReportRecusa");

class ReportServicePrintTest : public ::testing::Test {
 protected:
  // Both queues are created once per suite and deleted in TearDownTestSuite. Only kRefusing is
  // made to reject jobs.
  static void SetUpTestSuite() {
    addQueue(kQueue);
    addQueue(kRefusing);
    rejectJobs(kRefusing);
  }
  static void TearDownTestSuite() {
    deleteQueue(kQueue);
    deleteQueue(kRefusing);
  }
  // Only kQueue is emptied before each test, so waitForPdfs counts just this test's output. The
  // template file is installed before prepare is given its name.
  void SetUp() override {
    clearQueue(kQueue);
    m_work.installTemplate();
    m_service.prepare(&m_query, QStringLiteral("comprovante.fr3"));
  }

  testsupport::ScopedWorkDir m_work;
  QObject m_owner;
  // The single row's text has bold markup and CRLF breaks. The PDF must show it as two plain lines
  // without the tags.
  MemoryQuery m_query{QStringLiteral("q"),
                      {QStringLiteral("comprovante")},
                      {{QStringLiteral("<b>Direto</b>\r\nsem diálogo\r\n")}}};
  // Declared after m_owner, so the owner exists when the service is built and is destroyed after
  // it.
  ReportService m_service{&m_owner};
};

TEST_F(ReportServicePrintTest, PrintsOnTheNamedPrinterWhateverItsLetterCase) {
  m_service.setPrinter(kQueue.toLower());
  EXPECT_TRUE(m_service.print(false)) << m_service.report()->lastPrintError().toStdString();
  const QStringList files = waitForPdfs(kQueue, 1);
  ASSERT_EQ(files.size(), 1);
  EXPECT_EQ(pdfLines(files.first()), (QStringList{QStringLiteral("Direto"), QStringLiteral("sem diálogo")}));
}

TEST_F(ReportServicePrintTest, RefusedJobOrMissingPrinterReturnsFalse) {
  m_service.setPrinter(kRefusing);
  EXPECT_FALSE(m_service.print(false));
  EXPECT_TRUE(m_service.report()->lastPrintError().contains(kRefusing))
      << m_service.report()->lastPrintError().toStdString();

  m_service.setPrinter(QStringLiteral("NaoInstalada"));
  EXPECT_FALSE(m_service.print(false));
  EXPECT_TRUE(waitForPdfs(kRefusing, 0).isEmpty());
  EXPECT_TRUE(waitForPdfs(kQueue, 0).isEmpty());
}

}  // namespace
