// The built impresso-escpos backend run as the scheduler runs it, against a network printer the
// test plays (support/escpos_printer.h) in each state a receipt printer can be in.
#include <gtest/gtest.h>

#include <QByteArray>
#include <QElapsedTimer>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryFile>
#include <QThread>
#include <functional>

#include "support/escpos_printer.h"

using testsupport::EscPosPrinter;
using Paper = EscPosPrinter::Paper;

namespace {

const QString kBackend = QStringLiteral(IMPRESSO_BINARY_DIR "/src/escpos_backend/impresso-escpos");
// Short waits so that a held job and the confirmation limit take well under a second.
const QString kFastTimes = QStringLiteral("/?poll=0.1&answer=0.3&confirm=0.5");

QString uriFor(const EscPosPrinter& printer) {
  return QStringLiteral("impresso-escpos://127.0.0.1:%1").arg(printer.port()) + kFastTimes;
}

// A receipt with the bytes a printer must not take for requests: DLE and GS in ordinary commands.
const QByteArray kReceipt = QByteArray(
                                "\x1b@Pedido 42\n\x1d!\x11"
                                "Pizza\n\x1d!\x00",
                                22) +
                            QByteArray(300, 'x') +
                            QByteArray(
                                "\n\x1b"
                                "d\x04\x1dV\x01",
                                7);

// One run of the backend: job id 42, the job on standard input unless a file is given.
class BackendRun {
 public:
  explicit BackendRun(const QString& uri, const QByteArray& job = kReceipt,
                      const QStringList& fileAndCopies = {}) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DEVICE_URI"), uri);
    m_process.setProcessEnvironment(env);
    QStringList args{QStringLiteral("42"), QStringLiteral("caixa"), QStringLiteral("Impresso pedido 42"),
                     fileAndCopies.value(1, QStringLiteral("1")), QString()};
    if (!fileAndCopies.isEmpty()) args << fileAndCopies.first();
    m_process.start(kBackend, args);
    if (!m_process.waitForStarted()) throw std::runtime_error("cannot start " + kBackend.toStdString());
    m_process.write(job);
    m_process.closeWriteChannel();
  }
  ~BackendRun() {
    if (m_process.state() != QProcess::NotRunning) {
      m_process.kill();
      m_process.waitForFinished();
    }
  }

  // Waits until the backend has said `text` on standard error.
  bool waitForMessage(const QString& text, int timeoutMs = 5000) {
    QElapsedTimer timer;
    timer.start();
    while (!messages().contains(text)) {
      if (timer.elapsed() > timeoutMs || m_process.state() == QProcess::NotRunning) return false;
      m_process.waitForReadyRead(50);
    }
    return true;
  }
  // The exit code; -1 when it did not end in time.
  int finish(int timeoutMs = 10000) {
    if (!m_process.waitForFinished(timeoutMs)) return -1;
    messages();
    return m_process.exitStatus() == QProcess::NormalExit ? m_process.exitCode() : -1;
  }
  void stop() { m_process.terminate(); }
  const QString& messages() {
    m_err += QString::fromUtf8(m_process.readAllStandardError());
    return m_err;
  }
  // Only the STATE: lines, in order.
  QStringList stateLines() {
    QStringList out;
    for (const QString& line : messages().split(u'\n'))
      if (line.startsWith(QLatin1String("STATE:"))) out << line;
    return out;
  }

 private:
  QProcess m_process;
  QString m_err;
};

struct StateCase {
  const char* name;
  std::function<void(EscPosPrinter&)> setUp;
  bool printedWhole;
  QStringList stateLines;  // what the backend sets (the first run also clears the rest: not listed)
  int exitCode;
  const char* message;  // a part of what the backend says
};

// Keeps the "+" lines: the "-" lines of the first report clear what an earlier job may have left.
QStringList setLines(const QStringList& lines) {
  QStringList out;
  for (const QString& l : lines)
    if (l.startsWith(QLatin1String("STATE: +"))) out << l;
  return out;
}

TEST(EscPosBackend, PrinterStatesWithAReadyOrSilentPrinter) {
  const StateCase cases[] = {
      {"paper present: confirmed by process id",
       [](EscPosPrinter&) {},
       true,
       {},
       0,
       "confirmado pela impressora"},
      {"near end: warns and prints",
       [](EscPosPrinter& p) { p.setPaper(Paper::NearEnd); },
       true,
       {"STATE: +media-low-report"},
       0,
       "confirmado pela impressora"},
      {"no process-id answers: ready after the limit",
       [](EscPosPrinter& p) { p.setAnswersProcessId(false); },
       true,
       {},
       0,
       "sem resposta de fim de impressão"},
      {"silent: sent raw, said once",
       [](EscPosPrinter& p) { p.setSilent(true); },
       true,
       {"STATE: +impresso-unconfirmed-report"},
       0,
       "sem confirmação de papel"},
      {"paper out mid-job: cancelled at the device",
       [](EscPosPrinter& p) { p.runOutOfPaperAfter(100); },
       false,
       {"STATE: +media-empty-error", "STATE: +impresso-copy-failed-report"},
       5,
       "O papel acabou durante o pedido"},
  };
  for (const StateCase& c : cases) {
    SCOPED_TRACE(c.name);
    EscPosPrinter printer;
    c.setUp(printer);
    BackendRun run(uriFor(printer));
    EXPECT_EQ(run.finish(), c.exitCode) << run.messages().toStdString();
    EXPECT_EQ(setLines(run.stateLines()), c.stateLines);
    EXPECT_TRUE(run.messages().contains(QString::fromUtf8(c.message))) << run.messages().toStdString();
    EXPECT_EQ(run.messages().count(QStringLiteral("sem confirmação de papel")),
              c.stateLines.contains(QStringLiteral("STATE: +impresso-unconfirmed-report")) ? 1 : 0);
    if (c.printedWhole)
      EXPECT_EQ(printer.printed(), kReceipt);
    else
      EXPECT_EQ(printer.printed(), kReceipt.left(100));
  }
}

// A printer that cannot print holds the job inside the backend, with nothing sent and the reason
// set, until a person fixes it; then the job prints once and the reason is cleared.
TEST(EscPosBackend, HoldsTheJobUntilThePrinterIsReady) {
  struct HoldCase {
    const char* name;
    std::function<void(EscPosPrinter&, bool)> block;  // true: block, false: fix
    QString reason;
  };
  const HoldCase cases[] = {
      {"paper end", [](EscPosPrinter& p, bool on) { p.setPaper(on ? Paper::End : Paper::Present); },
       QStringLiteral("media-empty-error")},
      {"cover open", [](EscPosPrinter& p, bool on) { p.setCoverOpen(on); },
       QStringLiteral("cover-open-report")},
  };
  for (const HoldCase& c : cases) {
    SCOPED_TRACE(c.name);
    EscPosPrinter printer;
    c.block(printer, true);
    BackendRun run(uriFor(printer));
    ASSERT_TRUE(run.waitForMessage(QStringLiteral("STATE: +") + c.reason)) << run.messages().toStdString();
    // Still asking a few polls later, and still nothing printed.
    const int asked = printer.statusRequests();
    ASSERT_TRUE(printer.waitForStatusRequests(asked + 8, 5000));
    EXPECT_TRUE(printer.printed().isEmpty());
    EXPECT_TRUE(run.messages().contains(QStringLiteral("pedido aguardando")));

    c.block(printer, false);
    EXPECT_EQ(run.finish(), 0) << run.messages().toStdString();
    EXPECT_EQ(printer.printed(), kReceipt);
    EXPECT_TRUE(run.stateLines().contains(QStringLiteral("STATE: -") + c.reason));
  }
}

// An unreachable printer is "offline" while the job waits; the scheduler's cancel ends the wait.
TEST(EscPosBackend, UnreachablePrinterWaitsOfflineUntilCancelled) {
  quint16 closedPort;
  {
    EscPosPrinter gone;
    closedPort = gone.port();
  }
  BackendRun run(QStringLiteral("impresso-escpos://127.0.0.1:%1").arg(closedPort) + kFastTimes);
  ASSERT_TRUE(run.waitForMessage(QStringLiteral("STATE: +offline-report"))) << run.messages().toStdString();
  run.stop();
  EXPECT_EQ(run.finish(), 1);
}

// A printer that stops taking data in the middle of a job: the scheduler's stop ends the backend
// at once, as a stop and not as a failed copy (which the program would print again). The bound is
// loose; the stall alone would take ten seconds.
TEST(EscPosBackend, StopDuringAStalledWriteEndsAtOnceAsAStop) {
  EscPosPrinter printer;
  printer.stallAfter(1000);
  QTemporaryFile job;
  ASSERT_TRUE(job.open());
  // More than the connection's buffers hold, so that the backend is left waiting to write.
  job.write(QByteArray(24 << 20, 'x'));
  job.flush();
  BackendRun run(uriFor(printer), QByteArray(), {job.fileName(), QStringLiteral("1")});
  ASSERT_TRUE(printer.waitForPrinted(1000, 10000)) << run.messages().toStdString();
  QThread::msleep(300);  // the buffers fill in far less

  QElapsedTimer stopping;
  stopping.start();
  run.stop();
  EXPECT_EQ(run.finish(), 1) << run.messages().toStdString();
  EXPECT_LT(stopping.elapsed(), 2000);
  EXPECT_FALSE(run.messages().contains(QStringLiteral("STATE: +impresso-copy-failed-report")))
      << run.messages().toStdString();
  EXPECT_EQ(printer.printed(), QByteArray(1000, 'x'));
}

TEST(EscPosBackend, FileArgumentPrintsEachCopyThenConfirms) {
  EscPosPrinter printer;
  QTemporaryFile job;
  ASSERT_TRUE(job.open());
  job.write(kReceipt);
  job.flush();
  BackendRun run(uriFor(printer), QByteArray(), {job.fileName(), QStringLiteral("2")});
  EXPECT_EQ(run.finish(), 0) << run.messages().toStdString();
  EXPECT_EQ(printer.printed(), kReceipt + kReceipt);
}

TEST(EscPosBackend, BadUriStopsTheQueueAndDiscoveryOffersTheForms) {
  BackendRun bad(QStringLiteral("impresso-escpos:/etc/passwd"));
  EXPECT_EQ(bad.finish(), 4);
  EXPECT_TRUE(bad.messages().startsWith(QStringLiteral("ERROR: "))) << bad.messages().toStdString();

  QProcess discovery;
  discovery.start(kBackend, {});
  ASSERT_TRUE(discovery.waitForFinished());
  EXPECT_EQ(discovery.exitCode(), 0);
  EXPECT_TRUE(discovery.readAllStandardOutput().startsWith("network impresso-escpos \"Unknown\" \""));
}

}  // namespace
