// Job outcomes from the scheduler's events on a private CUPS daemon of its own that keeps no job
// history ("PreserveJobHistory No"): a finished job is forgotten by the scheduler at once, yet
// its outcome still arrives, and a person's cancel is told apart.
#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QPainter>
#include <QPdfWriter>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <memory>

#include "printing/cups_job_events.h"
#include "support/cups_queues.h"
#include "support/own_cups.h"

using namespace impresso;
using namespace printtest;

namespace {

class CupsJobEventsPrintTest : public ::testing::Test {
 protected:
  // The daemon is this test's own; the environment points the command-line tools at it.
  static void SetUpTestSuite() {
    s_sharedServer = qEnvironmentVariable("CUPS_SERVER");
    s_cups = std::make_unique<OwnCups>(QStringList{QStringLiteral("--no-job-history")});
    s_server = qEnvironmentVariable("CUPS_SERVER");
  }
  static void TearDownTestSuite() { s_cups.reset(); }
  void SetUp() override {
    ASSERT_FALSE(s_server.isEmpty()) << "the private CUPS without job history did not start";
    ASSERT_TRUE(m_dir.isValid());
  }

  QString pdf(const QString& text) {
    const QString path = m_dir.filePath(text + QStringLiteral(".pdf"));
    QPdfWriter writer(path);
    writer.setPageSize(QPageSize(QSizeF(80, 40), QPageSize::Millimeter));
    QPainter painter(&writer);
    painter.drawText(QRect(0, 0, writer.width(), writer.height()), Qt::AlignCenter, text);
    return path;
  }

  // Polls until the job's outcome arrives or the time runs out.
  static std::optional<JobOutcome> waitForOutcome(JobEvents& events, int jobId, int timeoutMs = 60000) {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < timeoutMs) {
      events.poll();
      if (std::optional<JobOutcome> outcome = events.take(jobId)) return outcome;
      QThread::msleep(100);
    }
    return std::nullopt;
  }

  inline static std::unique_ptr<OwnCups> s_cups;
  inline static QString s_server;
  inline static QString s_sharedServer;  // the suite's private CUPS, which keeps its history
  QTemporaryDir m_dir;
};

TEST_F(CupsJobEventsPrintTest, ACompletedJobIsReportedAfterTheSchedulerForgotIt) {
  EXPECT_EQ(schedulerKeepsJobHistory(s_server), std::optional<bool>(false));
  ASSERT_FALSE(s_sharedServer.isEmpty())
      << "the private CUPS is not running: start it with scripts/services/cups-start";
  EXPECT_EQ(schedulerKeepsJobHistory(s_sharedServer), std::optional<bool>(true));

  JobEvents events(s_server);
  events.subscribe();
  const CupsJobs jobs(s_server);
  const QString title = QStringLiteral("Impresso pedido 7 impressora 1 via 1");
  const int id = jobs.submitFile(QStringLiteral("Termica80"), pdf(QStringLiteral("sete")), title);
  // Each job with its own queue.
  const int other = jobs.submitFile(QStringLiteral("Termica58"), pdf(QStringLiteral("outra")), title);
  waitForPdfs(QStringLiteral("Termica80"), 1);
  waitForPdfs(QStringLiteral("Termica58"), 1);

  const std::optional<JobOutcome> outcome = waitForOutcome(events, id);
  ASSERT_TRUE(outcome);
  EXPECT_EQ(outcome->state, JobState::Completed);
  EXPECT_EQ(outcome->title, title);
  EXPECT_EQ(outcome->printer, QStringLiteral("Termica80"));
  EXPECT_FALSE(outcome->cancelledByPerson());
  // The premise: the job itself is gone from the scheduler.
  EXPECT_EQ(jobs.jobState(id).state, JobState::Unknown);

  EXPECT_FALSE(events.take(id));  // told once
  const std::optional<JobOutcome> onOther = waitForOutcome(events, other);
  ASSERT_TRUE(onOther);
  EXPECT_EQ(onOther->printer, QStringLiteral("Termica58"));
  EXPECT_FALSE(events.takeEventsMissed());
}

TEST_F(CupsJobEventsPrintTest, APersonsCancelIsReportedAsSuch) {
  const QString queue = QStringLiteral("Totem");
  cupsAdmin(QStringLiteral("cupsdisable"), {queue});  // the job waits until it is cancelled
  JobEvents events(s_server);
  const CupsJobs jobs(s_server);
  events.subscribe();
  const int id =
      jobs.submitFile(queue, pdf(QStringLiteral("cancelado")), QStringLiteral("Impresso pedido 8"));
  events.poll();
  EXPECT_FALSE(events.take(id));  // pending: no outcome yet
  runOk(QStringLiteral("cancel"), {QString::number(id)});
  cupsAdmin(QStringLiteral("cupsenable"), {queue});

  const std::optional<JobOutcome> outcome = waitForOutcome(events, id);
  ASSERT_TRUE(outcome);
  EXPECT_EQ(outcome->state, JobState::Cancelled);
  EXPECT_TRUE(outcome->cancelledByPerson()) << outcome->reasons.join(u',').toStdString();
  EXPECT_FALSE(outcome->cancelledAsStuck()) << outcome->text.toStdString();
}

// The scheduler's time limit (MaxJobTime, or the job's own job-cancel-after) ends a job that
// never finishes with the reasons of a person's cancel: only its words in the event differ.
TEST_F(CupsJobEventsPrintTest, AJobTheSchedulerGaveUpOnIsToldApartByItsWords) {
  const QString queue = QStringLiteral("Termica80");
  const QString title = QStringLiteral("Impresso pedido 12 impressora 1 via 1");
  ASSERT_TRUE(QDir().mkpath(queueDir(queue)));
  QFile hang(queueDir(queue) + QStringLiteral("/.hang-once"));
  ASSERT_TRUE(hang.open(QIODevice::WriteOnly));
  hang.write(title.toUtf8() + '\n');
  hang.close();

  JobEvents events(s_server);
  events.subscribe();
  const QString request = runOk(
      QStringLiteral("lp"), {QStringLiteral("-d"), queue, QStringLiteral("-t"), title, QStringLiteral("-o"),
                             QStringLiteral("job-cancel-after=2"), pdf(QStringLiteral("parado"))});
  static const QRegularExpression requestId(QStringLiteral("request id is \\S+-(\\d+)"));
  const QRegularExpressionMatch m = requestId.match(request);
  ASSERT_TRUE(m.hasMatch()) << request.toStdString();

  const std::optional<JobOutcome> outcome = waitForOutcome(events, m.captured(1).toInt());
  ASSERT_TRUE(outcome);
  EXPECT_EQ(outcome->state, JobState::Cancelled);
  EXPECT_TRUE(outcome->cancelledAsStuck()) << outcome->text.toStdString();
}

// The queue's backend fails the job: the scheduler's error policy aborts it, or the backend
// cancels it at the device as impresso-escpos does when the printer fails a copy (which the
// scheduler reports with a person's "job-canceled-by-user").
TEST_F(CupsJobEventsPrintTest, AJobTheSystemOrTheDeviceEndsIsNoPersonsCancel) {
  const QString queue = QStringLiteral("Termica58");
  int order = 9;
  for (const char* trigger : {".fail-once", ".device-cancel-once"}) {
    SCOPED_TRACE(trigger);
    const QString title = QStringLiteral("Impresso pedido %1 impressora 1 via 1").arg(order++);
    QFile failOnce(queueDir(queue) + QLatin1Char('/') + QLatin1String(trigger));
    ASSERT_TRUE(QDir().mkpath(queueDir(queue)));
    ASSERT_TRUE(failOnce.open(QIODevice::WriteOnly));
    failOnce.write(title.toUtf8() + '\n');
    failOnce.close();

    JobEvents events(s_server);
    events.subscribe();
    const int id = CupsJobs(s_server).submitFile(queue, pdf(QStringLiteral("abortado")), title);
    const std::optional<JobOutcome> outcome = waitForOutcome(events, id);
    ASSERT_TRUE(outcome);
    EXPECT_EQ(outcome->state, JobState::Aborted) << outcome->reasons.join(u',').toStdString();
    EXPECT_FALSE(outcome->cancelledByPerson());
    EXPECT_EQ(outcome->title, title);
  }
}

TEST(JobHistorySetting, ReadFromTheSchedulersOwnLinesOnly) {
  const struct {
    const char* conf;
    bool keeps;
  } cases[] = {
      {"", true},  // the scheduler's default
      {"PreserveJobHistory No\n", false},
      {"  preservejobhistory   off  \n", false},
      {"PreserveJobHistory Yes\n", true},
      {"PreserveJobHistory 30\n", true},  // kept for a time
      {"#PreserveJobHistory No\nLogLevel info\n", true},
      {"<Policy default>\nPreserveJobHistory No\n</Policy>\nMaxJobs 0\n", true},
      {"PreserveJobHistory Yes\nPreserveJobHistory No\n", false},  // the last one counts
  };
  for (const auto& c : cases) EXPECT_EQ(keepsJobHistory(c.conf), c.keeps) << c.conf;
}

TEST(CupsJobEventsErrors, AServerThatIsNotThereIsAnError) {
  JobEvents events(QStringLiteral("/nonexistent/cups.sock"), 1000);
  EXPECT_THROW(events.poll(), Error);
  EXPECT_FALSE(events.subscribed());
}

}  // namespace
