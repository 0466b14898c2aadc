// The built program's test-print form on the private CUPS of scripts/services/cups-start: the
// test receipt as the queue gets it, and the answers for a missing, rejecting, paused or
// unreachable printer. Each test adds its own queues and deletes them.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>

#include "cli/cli_program.h"
#include "printing/cups_jobs.h"
#include "settings/print_settings.h"
#include "support/cups_queues.h"
#include "support/escpos_decoder.h"
#include "support/loopback_printer.h"
#include "support/temp_env.h"

namespace {

using clitest::ProgramRun;
using clitest::runImpresso;

// The accents line is expected whole on every output; only the 58 mm PDF splits it, and that test
// joins the two halves back before comparing.
const QString kAccents = QStringLiteral("Acentuação: àáâãçéêíóôõú ÀÁÂÃÇÉÊÍÓÔÕÚ");
// Appended to the success line when the queue is paused; it starts with a blank because it follows
// the sentence's final period.
const QString kPausedNote = QStringLiteral(" A impressora está pausada: o trabalho aguarda.");

// Each test runs the built program in its own temporary working folder, and the fixture remembers
// every queue addQueue made so TearDown can delete it.
class TestPrintTest : public ::testing::Test {
 protected:
  // Every run uses m_dir as its working folder, so a folder that could not be created stops the
  // test before anything is printed.
  void SetUp() override { ASSERT_TRUE(m_dir.isValid()); }
  void TearDown() override {
    // Only queues recorded by addQueue are deleted here.
    for (const QString& q : m_queues) printtest::deleteQueue(q);
  }
  // A fresh PDF queue of this test, named after the process so parallel runs do not meet.
  QString addQueue(const QString& name) {
    // For example, "TestePapel" in process 12345 becomes "TestePapel_12345".
    const QString queue = QStringLiteral("%1_%2").arg(name).arg(QCoreApplication::applicationPid());
    // Any queue already under this name is removed first, so the test always starts from a newly
    // added queue.
    printtest::deleteQueue(queue);
    printtest::addQueue(queue);
    // Recorded before the queue is cleared, so TearDown still deletes it if a later step fails.
    m_queues << queue;
    printtest::clearQueue(queue);
    return queue;
  }
  // Runs the program with m_dir as its working folder, where a template copied there is found
  // without --template.
  ProgramRun testPrint(const QStringList& args) {
    return runImpresso(QStringList{"test-print"} + args, m_dir.path());
  }
  // The success line: the job's id, which names the queue's PDF.
  static int acceptedJob(const ProgramRun& r, const QString& queue, const QString& note = {}) {
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_EQ(r.err.trimmed(), "");
    // The queue name and the note are escaped because they may hold regex characters, such as the
    // periods and the colon in the ESC/POS note.
    const auto m =
        QRegularExpression(QStringLiteral("^Trabalho (\\d+) aceito pela impressora \"%1\"\\.%2\\n$")
                               .arg(QRegularExpression::escape(queue), QRegularExpression::escape(note)))
            .match(r.out);
    EXPECT_TRUE(m.hasMatch()) << r.out.toStdString();
    return m.captured(1).toInt();
  }

  QTemporaryDir m_dir;
  QStringList m_queues;
};

// In a store's folder the test page is on the store's paper, unless --paper says otherwise.
TEST_F(TestPrintTest, PaperOfThePrintSettingsUnlessGiven) {
  // The settings are saved in the store folder and the program runs there, so the only difference
  // between the two cases is the --paper option.
  const QString queue = addQueue("TestePapel");
  testsupport::ScopedWorkDir store;
  store.installTemplate();
  impresso::PrintSettings settings;
  settings.paperWidth = 58;
  ASSERT_TRUE(settings.save());
  // Without options the 58 of the saved settings is used; with --paper 80 the option overrides it.
  for (const auto& [options, paper] : {std::pair{QStringList{}, 58}, {QStringList{"--paper", "80"}, 80}}) {
    SCOPED_TRACE(paper);
    // Cleared before each case so that waiting for one PDF finds this case's receipt.
    printtest::clearQueue(queue);
    const int job = acceptedJob(runImpresso(QStringList{"test-print", queue} + options, store.path()), queue);
    ASSERT_GT(job, 0);
    const QStringList pdfs = printtest::waitForPdfs(queue, 1);
    ASSERT_EQ(pdfs.size(), 1);
    EXPECT_TRUE(printtest::pdfLines(pdfs.first()).contains(QStringLiteral("Papel: %1 mm").arg(paper)));
  }
}

TEST_F(TestPrintTest, ReceiptOnBothPaperWidthsReachesTheQueueOnce) {
  const QString queue = addQueue("TesteImpressao");
  // Without --template the one of the working folder is used, as render finds it.
  ASSERT_TRUE(QFile::copy(clitest::kTemplate, m_dir.filePath("comprovante.fr3")));

  struct Case {
    QStringList options;
    int paper;
  };
  // The first case relies on the default 80 mm paper, the second on an explicit 58 mm with an
  // explicit template.
  for (const Case& c : {Case{{}, 80}, Case{{"--paper", "58", "--template", clitest::kTemplate}, 58}}) {
    SCOPED_TRACE(c.paper);
    printtest::clearQueue(queue);
    // The run is bracketed by two times, so the printed minute matches one of them even if the
    // clock turns a minute during the run.
    const QDateTime before = QDateTime::currentDateTime();
    const int job = acceptedJob(testPrint(QStringList{queue} + c.options), queue);
    const QDateTime after = QDateTime::currentDateTime();
    ASSERT_GT(job, 0);
    const QStringList pdfs = printtest::waitForPdfs(queue, 1);
    ASSERT_EQ(pdfs.size(), 1);
    EXPECT_TRUE(pdfs.first().endsWith(QStringLiteral("/job_%1.pdf").arg(job))) << pdfs.first().toStdString();
    EXPECT_EQ(impresso::CupsJobs().jobState(job).title, "Impresso teste de impressão");

    QStringList lines = printtest::pdfLines(pdfs.first());
    // At 58 mm the accents line wraps once, giving 8 lines instead of 7.
    ASSERT_EQ(lines.size(), 7 + (c.paper == 58)) << lines.join('\n').toStdString();
    // The accents line is longer than the 58 mm roll's 31 characters and wraps there.
    if (c.paper == 58) lines[4] += u' ' + lines.takeAt(5);
    EXPECT_EQ(lines[0], "Teste de impressão");
    const auto dated = [](const QDateTime& t) {
      return t.toString(QStringLiteral("'Data: 'dd/MM/yyyy' às 'HH:mm"));
    };
    EXPECT_TRUE(lines[1] == dated(before) || lines[1] == dated(after)) << lines[1].toStdString();
    EXPECT_EQ(lines[2], "Impressora: " + queue);
    EXPECT_EQ(lines[3], QStringLiteral("Papel: %1 mm").arg(c.paper));
    EXPECT_EQ(lines[4], kAccents);
    EXPECT_EQ(lines[5], "Texto em negrito");
    // The rule spans the full line: 31 characters on the 58 mm roll, 41 on the 80 mm one.
    EXPECT_EQ(lines[6], QString(c.paper == 58 ? 31 : 41, '-'));
    // The spooler's PDF filter rounds the page to whole points.
    EXPECT_NEAR(printtest::pdfPageSize(pdfs.first()).width(), c.paper * printtest::kPtPerMm, 1.5);

    // Only the title and the bold sample line may come out in bold.
    QStringList bold;
    for (const auto& span : printtest::pdfSpans(pdfs.first()))
      if (span.bold) bold << span.text.trimmed();
    EXPECT_EQ(bold, QStringList({"Teste de impressão", "Texto em negrito"}));
  }
}

TEST_F(TestPrintTest, QueueWithoutADriverGetsTheReceiptInEscPos) {
  // A raw queue sends the job's bytes to this local listener, so the test reads exactly what a
  // printer would receive.
  testsupport::LoopbackListener device;
  const testsupport::RawQueue queue(QStringLiteral("TesteCrua_%1").arg(QCoreApplication::applicationPid()),
                                    device);
  // No template anywhere near: ESC/POS needs none.
  const QDateTime before = QDateTime::currentDateTime();
  const int job = acceptedJob(testPrint({queue.name(), "--paper", "58"}), queue.name(),
                              " Enviado em ESC/POS (fila sem driver).");
  const QDateTime after = QDateTime::currentDateTime();
  ASSERT_GT(job, 0);
  const testsupport::EscPosJob printed = testsupport::decodeEscPos(device.receiveOne(60000));
  EXPECT_TRUE(printed.problems.isEmpty()) << printed.problems.join('\n').toStdString();
  // The decoder must see no stray bytes, no left margin, and a cut as the very last command.
  EXPECT_EQ(printed.codePage, 3);
  EXPECT_EQ(printed.leftMarginDots, 0);
  EXPECT_EQ(printed.commands.last(), "GS V 1");
  // Here bold arrives as <b> marks, and at 58 mm the accents line still arrives as one line of 7.
  const QStringList lines = printed.markedLines();
  ASSERT_EQ(lines.size(), 7) << lines.join('\n').toStdString();
  EXPECT_EQ(lines[0], "<b>Teste de impressão</b>");
  const auto dated = [](const QDateTime& t) {
    return t.toString(QStringLiteral("'Data: 'dd/MM/yyyy' às 'HH:mm"));
  };
  EXPECT_TRUE(lines[1] == dated(before) || lines[1] == dated(after)) << lines[1].toStdString();
  EXPECT_EQ(lines[2], "Impressora: " + queue.name());
  EXPECT_EQ(lines[3], "Papel: 58 mm");
  EXPECT_EQ(lines[4], kAccents);  // every one of them in code page 860
  EXPECT_EQ(lines[5], "<b>Texto em negrito</b>");
  EXPECT_EQ(lines[6], QString(31, '-'));
}

TEST_F(TestPrintTest, RefusedPrintersFailWithTheReason) {
  const QString rejecting = addQueue("TesteRecusa");
  // cupsreject makes the queue refuse jobs with this reason, which the error message must quote.
  printtest::cupsAdmin("cupsreject", {"-r", "Sem papel na loja", rejecting});
  const QString missing = QStringLiteral("TesteInexistente_%1").arg(QCoreApplication::applicationPid());
  // Deleted first so this name surely names no queue.
  printtest::deleteQueue(missing);

  struct Case {
    QString queue;
    QString message;
    QProcessEnvironment env;
  };
  QProcessEnvironment noServer;
  // Points the program at a socket that does not exist, so it cannot reach the print server.
  noServer.insert("CUPS_SERVER", m_dir.filePath("nenhum.sock"));
  const Case cases[] = {
      {missing,
       QStringLiteral("Teste de impressão não enviado: a impressora \"%1\" não existe").arg(missing),
       {}},
      {rejecting,
       QStringLiteral("Teste de impressão não enviado: a impressora \"%1\" não está aceitando trabalhos "
                      "(CUPS: Sem papel na loja)")
           .arg(rejecting),
       {}},
      {rejecting, QStringLiteral("Não foi possível conectar ao servidor de impressão"), noServer},
  };
  for (const Case& c : cases) {
    const ProgramRun r =
        runImpresso({"test-print", c.queue, "--template", clitest::kTemplate}, m_dir.path(), c.env);
    // Every refusal exits with 1, prints nothing on stdout, and gives no usage hint because the
    // command line itself was valid.
    EXPECT_EQ(r.exitCode, 1) << c.message.toStdString();
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(r.err.startsWith("impresso: ") && r.err.contains(c.message)) << r.err.toStdString();
    EXPECT_FALSE(r.err.contains("impresso --help"));
  }
  // Nothing reached the rejecting queue: no PDF, and lpstat lists no job of it in any state.
  EXPECT_TRUE(printtest::queuePdfs(rejecting).isEmpty());
  EXPECT_TRUE(printtest::runOk("lpstat", {"-W", "all", "-o", rejecting}).trimmed().isEmpty());
}

TEST_F(TestPrintTest, PausedPrinterTakesTheJobThatWaits) {
  const QString queue = addQueue("TestePausa");
  // cupsdisable pauses the queue: it still accepts jobs but holds them.
  printtest::cupsAdmin("cupsdisable", {queue});
  const int job = acceptedJob(testPrint({queue, "--template", clitest::kTemplate}), queue, kPausedNote);
  ASSERT_GT(job, 0);
  // Gives the paused queue time in which a job could have printed, so the checks below mean it
  // really waited.
  QThread::msleep(1000);
  EXPECT_FALSE(printtest::queueIdle(queue));
  EXPECT_TRUE(printtest::queuePdfs(queue).isEmpty());

  // Once enabled, the held job prints and its PDF is named after the same job id.
  printtest::cupsAdmin("cupsenable", {queue});
  const QStringList pdfs = printtest::waitForPdfs(queue, 1);
  ASSERT_EQ(pdfs.size(), 1);
  EXPECT_TRUE(pdfs.first().endsWith(QStringLiteral("/job_%1.pdf").arg(job)));
  EXPECT_TRUE(printtest::pdfLines(pdfs.first()).contains(kAccents));
}

}  // namespace
