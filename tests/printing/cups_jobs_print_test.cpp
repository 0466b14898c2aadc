// The CUPS job layer against the private CUPS daemon: submitting files, following the jobs'
// states to their end, and the queues' own states.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFile>
#include <QPainter>
#include <QPdfWriter>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <functional>

#include "printing/cups_jobs.h"
#include "support/cups_queues.h"
#include "support/loopback_printer.h"

namespace impresso {
// Google Test finds this overload by argument-dependent lookup, so it has to sit in namespace
// impresso; failure messages then show a JobState by its jobStateName instead of as a bare number.
inline void PrintTo(JobState s, std::ostream* os) { *os << jobStateName(s).toStdString(); }
}  // namespace impresso

using namespace impresso;
using namespace printtest;
using testsupport::LoopbackListener;

namespace {

// Queues of this test alone: other print tests run beside it on the same daemon.
const QString kPdfQueue = QStringLiteral("JobsPdf");
// kStopped is switched off by several tests to keep jobs waiting. kRaw is not created in
// SetUpTestSuite; the RAW test makes it itself with testsupport::RawQueue.
const QString kStopped = QStringLiteral("JobsParada");
const QString kRefusing = QStringLiteral("JobsRecusa");
const QString kRaw = QStringLiteral("JobsCrua");

bool isFinal(JobState s) {
  return s == JobState::Completed || s == JobState::Cancelled || s == JobState::Aborted ||
         s == JobState::Unknown;
}

// Polls the job until `done` holds or the time runs out; returns the last status seen.
JobStatus waitForJob(const CupsJobs& jobs, int jobId, const std::function<bool(JobState)>& done = isFinal,
                     int timeoutMs = 60000) {
  QElapsedTimer timer;
  timer.start();
  // The scheduler is asked before the clock is checked, so even a zero timeout makes one query. On
  // timeout the last status is returned rather than a failure, so the caller's EXPECT shows the
  // state the job was stuck in.
  for (;;) {
    const JobStatus status = jobs.jobState(jobId);
    if (done(status.state) || timer.elapsed() > timeoutMs) return status;
    QThread::msleep(100);
  }
}

// It throws instead of asserting because it is called inside expressions; Google Test reports an
// escaped exception as a test failure.
QByteArray readFile(const QString& path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) throw std::runtime_error("cannot read " + path.toStdString());
  return f.readAll();
}

// Queues are created once for the whole suite, and rejectJobs makes kRefusing turn submissions
// away. SetUp empties the stored output of kPdfQueue and kStopped so that waitForPdfs counts only
// the current test's documents.
class CupsJobsPrintTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    addQueue(kPdfQueue);
    addQueue(kStopped);
    addQueue(kRefusing);
    rejectJobs(kRefusing);
  }
  static void TearDownTestSuite() {
    deleteQueue(kPdfQueue);
    deleteQueue(kStopped);
    deleteQueue(kRefusing);
  }
  void SetUp() override {
    ASSERT_TRUE(m_dir.isValid());
    clearQueue(kPdfQueue);
    clearQueue(kStopped);
  }
  // This runs even after a failed ASSERT, so kStopped never stays disabled into the next test,
  // where jobs would otherwise wait until they time out.
  void TearDown() override { cupsAdmin(QStringLiteral("cupsenable"), {kStopped}); }

  // A one-page PDF showing `text`.
  QString pdf(const QString& text) {
    const QString path = m_dir.filePath(text + QStringLiteral(".pdf"));
    QPdfWriter writer(path);
    writer.setPageSize(QPageSize(QSizeF(80, 40), QPageSize::Millimeter));
    QPainter painter(&writer);
    QFont font = painter.font();
    font.setPointSize(12);
    painter.setFont(font);
    painter.drawText(QRect(0, 0, writer.width(), writer.height()), Qt::AlignCenter, text);
    return path;
  }

  // A short write throws, so a test never submits a truncated file without noticing.
  QString file(const QString& name, const QByteArray& bytes) {
    const QString path = m_dir.filePath(name);
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
      throw std::runtime_error("cannot write " + path.toStdString());
    return path;
  }

  // This is where the test queue's backend leaves each finished job, named by its job id, for
  // example job_12.pdf for job 12.
  QString storedJob(const QString& queue, int jobId) {
    return queueDir(queue) + QStringLiteral("/job_%1.pdf").arg(jobId);
  }

  QTemporaryDir m_dir;
  CupsJobs m_jobs;
};

TEST_F(CupsJobsPrintTest, PdfJobsCompleteAndEachArrivesUnderItsOwnId) {
  struct Submitted {
    QString text, title;
    int id = 0;
  };
  Submitted jobs[] = {{QStringLiteral("Primeiro"), QStringLiteral("Cupom nº 1 — mesa 5")},
                      {QStringLiteral("Segundo"), QStringLiteral("Cupom 2")}};
  for (Submitted& j : jobs) j.id = m_jobs.submitFile(kPdfQueue, pdf(j.text), j.title);
  EXPECT_GT(jobs[0].id, 0);
  // The second job is submitted after the first, so the scheduler must give it a larger id.
  EXPECT_GT(jobs[1].id, jobs[0].id);

  for (const Submitted& j : jobs) {
    SCOPED_TRACE(j.id);
    const JobStatus status = waitForJob(m_jobs, j.id);
    EXPECT_EQ(status.state, JobState::Completed) << status.reasons.join(u',').toStdString();
    EXPECT_EQ(status.title, j.title);
    ASSERT_TRUE(QFileInfo::exists(storedJob(kPdfQueue, j.id)));
    EXPECT_EQ(pdfLines(storedJob(kPdfQueue, j.id)), QStringList{j.text});
  }
  // The count must be exactly two: each job stored once, and no extra file.
  EXPECT_EQ(waitForPdfs(kPdfQueue, 2).size(), 2);
}

// The format decides whether the queue's filters touch the document: as PDF, pdftopdf rewrites
// it (same text, other bytes); as raw, the backend gets the very bytes submitted.
TEST_F(CupsJobsPrintTest, FormatDecidesWhetherTheQueueFiltersTheDocument) {
  const QString source = pdf(QStringLiteral("Formato"));
  const QByteArray sourceBytes = readFile(source);
  // The same file goes to the same queue twice; only the declared format differs.
  const int asPdf = m_jobs.submitFile(kPdfQueue, source, QStringLiteral("pdf"), DocumentFormat::Pdf);
  const int asRaw = m_jobs.submitFile(kPdfQueue, source, QStringLiteral("raw"), DocumentFormat::Raw);
  EXPECT_EQ(waitForJob(m_jobs, asPdf).state, JobState::Completed);
  EXPECT_EQ(waitForJob(m_jobs, asRaw).state, JobState::Completed);
  waitForPdfs(kPdfQueue, 2);
  EXPECT_NE(readFile(storedJob(kPdfQueue, asPdf)), sourceBytes);
  EXPECT_EQ(pdfLines(storedJob(kPdfQueue, asPdf)), QStringList{QStringLiteral("Formato")});
  EXPECT_EQ(readFile(storedJob(kPdfQueue, asRaw)), sourceBytes);
}

TEST_F(CupsJobsPrintTest, RawJobReachesASocketPrinterByteForByte) {
  LoopbackListener device;
  const testsupport::RawQueue queue(kRaw, device);
  // Told apart from the queues with a driver, which must never get ESC/POS.
  const QStringList raw = m_jobs.rawQueues();
  EXPECT_TRUE(raw.contains(kRaw)) << raw.join(u' ').toStdString();
  EXPECT_FALSE(raw.contains(kPdfQueue));

  // Printer commands around binary data: NULs, high bytes, a "%PDF" that must not be typed.
  QByteArray payload = QByteArray("%PDF-1.4\n\x1b@\x1b!\x08", 15) + QByteArray(3, '\0');
  // The 200 KiB (204800 bytes) come from a fixed seed, so every run sends the same bytes.
  // bounded(256) yields 0 to 255, which covers every byte value.
  QByteArray noise(200 * 1024, Qt::Uninitialized);
  QRandomGenerator rng(80);
  for (char& c : noise) c = char(rng.bounded(256));
  // The total is 15 + 3 + 204800 + 4 = 204822 bytes. The first 15 include the string literal's own
  // closing NUL, and the last 4 include an explicit NUL.
  payload += noise + QByteArray("\n\x1dV\x00", 4);
  const int id = m_jobs.submitFile(kRaw, file(QStringLiteral("cupom.bin"), payload), QStringLiteral("crua"),
                                   DocumentFormat::Raw);
  ASSERT_GT(id, 0);

  // The backend shuts its side once everything is sent and waits for ours to close.
  const QByteArray received = device.receiveOne(60000);
  // Sizes are compared first for a readable message. The content check uses EXPECT_TRUE so that a
  // mismatch does not print 200 KiB of bytes.
  EXPECT_EQ(received.size(), payload.size());
  EXPECT_TRUE(received == payload);
  EXPECT_EQ(waitForJob(m_jobs, id).state, JobState::Completed);
}

struct RefusalCase {
  const char* name;
  QString printer;
  bool missingFile;
};

TEST_F(CupsJobsPrintTest, RefusedSubmissionsThrowNamingThePrinterAndCreateNoJob) {
  const QString document = pdf(QStringLiteral("Recusado"));
  const RefusalCase cases[] = {
      {"missing printer", QStringLiteral("NaoInstalada"), false},
      {"queue rejecting jobs", kRefusing, false},
      {"missing file", kPdfQueue, true},
  };
  for (const RefusalCase& c : cases) {
    SCOPED_TRACE(c.name);
    // When missingFile is set, the path points at a file that is never written in m_dir.
    const QString path = c.missingFile ? m_dir.filePath(QStringLiteral("sumiu.pdf")) : document;
    try {
      m_jobs.submitFile(c.printer, path, QStringLiteral("Recusado"));
      ADD_FAILURE() << "no error";
    } catch (const UncertainSubmitError& e) {
      ADD_FAILURE() << "a clear refusal reported as uncertain: " << e.what();
    } catch (const Error& e) {
      EXPECT_TRUE(e.message().contains(u'"' + c.printer + u'"')) << e.what();
      // The message carries the cause after our own words.
      EXPECT_GT(e.message().section(QStringLiteral(": "), 1).trimmed().size(), 5) << e.what();
      if (c.missingFile) {
        EXPECT_TRUE(e.message().contains(path)) << e.what();
      }
    }
  }
  // "-W all" lists finished and unfinished jobs alike. Empty output means the refused submission
  // left no job record at all.
  EXPECT_TRUE(runOk(QStringLiteral("lpstat"),
                    {QStringLiteral("-W"), QStringLiteral("all"), QStringLiteral("-o"), kRefusing})
                  .trimmed()
                  .isEmpty());
  // Asking for zero files checks that none of the refused documents reached kPdfQueue.
  EXPECT_TRUE(waitForPdfs(kPdfQueue, 0).isEmpty());
}

TEST_F(CupsJobsPrintTest, PrinterStatesAndUnknownJobs) {
  const PrinterStatus ready = m_jobs.printerState(kPdfQueue);
  EXPECT_EQ(ready.state, PrinterState::Idle);
  EXPECT_TRUE(ready.acceptingJobs);
  EXPECT_EQ(ready.reasons, QStringList{});

  const PrinterStatus refusing = m_jobs.printerState(kRefusing);
  EXPECT_EQ(refusing.state, PrinterState::Idle);
  EXPECT_FALSE(refusing.acceptingJobs);

  EXPECT_EQ(m_jobs.printerState(QStringLiteral("NaoInstalada")).state, PrinterState::NotFound);
  EXPECT_EQ(m_jobs.jobState(987654).state, JobState::Unknown);
}

TEST_F(CupsJobsPrintTest, DisabledQueueHoldsTheJobUntilEnabled) {
  cupsAdmin(QStringLiteral("cupsdisable"), {kStopped});
  const PrinterStatus stopped = m_jobs.printerState(kStopped);
  EXPECT_EQ(stopped.state, PrinterState::Stopped);
  // A stopped queue still accepts jobs and only holds them back, unlike kRefusing, which is idle
  // but refuses them.
  EXPECT_TRUE(stopped.acceptingJobs);
  EXPECT_TRUE(stopped.reasons.contains(QStringLiteral("paused"))) << stopped.reasons.join(u',').toStdString();

  const int id = m_jobs.submitFile(kStopped, pdf(QStringLiteral("Parada")), QStringLiteral("Parada"));
  // It must stay waiting, however long one looks.
  const JobStatus waiting = waitForJob(
      m_jobs, id, [](JobState s) { return s != JobState::Pending && s != JobState::Held; }, 2000);
  EXPECT_TRUE(waiting.state == JobState::Pending || waiting.state == JobState::Held)
      << jobStateName(waiting.state).toStdString();
  EXPECT_FALSE(QFileInfo::exists(storedJob(kStopped, id)));

  cupsAdmin(QStringLiteral("cupsenable"), {kStopped});
  EXPECT_EQ(waitForJob(m_jobs, id).state, JobState::Completed);
  EXPECT_EQ(m_jobs.printerState(kStopped).reasons, QStringList{});
  // The check is for exactly one stored file, and that it is this job's file.
  EXPECT_EQ(waitForPdfs(kStopped, 1), QStringList{storedJob(kStopped, id)});
}

// Cancelled by the command or by the program, a waiting job never prints; a job already ended
// cannot be cancelled again.
TEST_F(CupsJobsPrintTest, CancelledJobIsReportedCancelledAndNeverPrints) {
  cupsAdmin(QStringLiteral("cupsdisable"), {kStopped});
  const int byCommand =
      m_jobs.submitFile(kStopped, pdf(QStringLiteral("Cancelado")), QStringLiteral("Cancelado"));
  // The first job is cancelled with the command-line tool, the second through cancelJob, so both
  // ways are covered.
  runOk(QStringLiteral("cancel"), {QString::number(byCommand)});
  const int byProgram =
      m_jobs.submitFile(kStopped, pdf(QStringLiteral("Cancelado")), QStringLiteral("Cancelado 2"));
  EXPECT_TRUE(m_jobs.cancelJob(byProgram));
  for (const int id : {byCommand, byProgram}) {
    EXPECT_EQ(waitForJob(m_jobs, id).state, JobState::Cancelled);
    EXPECT_FALSE(m_jobs.cancelJob(id));
  }
  EXPECT_FALSE(m_jobs.cancelJob(999999));
  cupsAdmin(QStringLiteral("cupsenable"), {kStopped});
  // Jobs are released only after both cancels, so any job still printing would show up here.
  EXPECT_TRUE(waitForPdfs(kStopped, 0).isEmpty());
  EXPECT_EQ(m_jobs.jobState(byProgram).state, JobState::Cancelled);
}

// Root and lpadmin members see every user's jobs: another user's job under the title the program
// would look for is never taken for its own.
TEST_F(CupsJobsPrintTest, LookupByTitleFindsOnlyThisUsersJobs) {
  cupsAdmin(QStringLiteral("cupsdisable"), {kStopped});
  const QString title = QStringLiteral("Impresso pedido 77 impressora 1 via 1");
  runOk(QStringLiteral("lp"), {QStringLiteral("-U"), QStringLiteral("intruso"), QStringLiteral("-d"),
                               kStopped, QStringLiteral("-t"), title, pdf(QStringLiteral("Intruso"))});
  // The job submitted with "-U intruso" carries the same title, yet findJob gives 0 because no job
  // of this user matches.
  EXPECT_EQ(m_jobs.findJob(kStopped, title), 0);
  const int ours = m_jobs.submitFile(kStopped, pdf(QStringLiteral("Nosso")), title);
  EXPECT_EQ(m_jobs.findJob(kStopped, title), ours);
  // "-a" cancels both jobs on the queue before it is enabled again, so nothing prints.
  runOk(QStringLiteral("cancel"), {QStringLiteral("-a"), kStopped});
  cupsAdmin(QStringLiteral("cupsenable"), {kStopped});
  EXPECT_TRUE(waitForPdfs(kStopped, 0).isEmpty());
}

// A scheduler that is down or silent costs an error, never a long wait; a submission whose
// request went out without an answer is flagged as possibly printed.
TEST(CupsJobsUnreachableTest, DeadOrSilentServerFailsWithinTheTimeout) {
  // silent accepts connections but never answers. closed gives up its port, so a connection to
  // that port is refused.
  LoopbackListener silent;
  LoopbackListener closed;
  const quint16 closedPort = closed.port();
  closed.close();
  QTemporaryDir dir;
  const QString document = dir.filePath(QStringLiteral("doc.pdf"));
  {
    QFile f(document);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("%PDF-1.4\n%%EOF\n");
  }

  struct Case {
    const char* name;
    quint16 port;
    bool uncertainSubmit;
  };
  for (const Case& c : {Case{"silent", silent.port(), true}, Case{"refused", closedPort, false}}) {
    SCOPED_TRACE(c.name);
    const CupsJobs jobs(QStringLiteral("127.0.0.1:%1").arg(c.port), 1000);
    const std::function<void()> calls[] = {
        [&] { jobs.jobState(1); },
        [&] { jobs.printerState(QStringLiteral("Qualquer")); },
        [&] { jobs.submitFile(QStringLiteral("Qualquer"), document, QStringLiteral("t")); },
    };
    for (int i = 0; i < 3; ++i) {
      SCOPED_TRACE(i);
      QElapsedTimer timer;
      timer.start();
      bool uncertain = false;
      // The inner handler records an UncertainSubmitError and rethrows it, so EXPECT_THROW still
      // sees an Error.
      EXPECT_THROW(
          try { calls[i](); } catch (const UncertainSubmitError&) {
            uncertain = true;
            throw;
          },
          Error);
      EXPECT_LT(timer.elapsed(), 4000);
      // Only the submission can be uncertain. Against the silent server the request went out with
      // no answer, so it expects true; against the refused port nothing was sent, so it expects
      // false.
      if (i == 2) {
        EXPECT_EQ(uncertain, c.uncertainSubmit);
      }
    }
  }
}

}  // namespace
