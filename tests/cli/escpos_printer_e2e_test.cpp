// The built program's forms for ESC/POS printers on the impresso-escpos backend, on the private
// CUPS: "printer add" makes the queue through lpadmin, "test-print" on it says the printer's paper
// and cover and whether it confirmed the receipt. The printer is played by the test.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTemporaryDir>
#include <functional>

#include "cli/cli_program.h"
#include "support/cups_queues.h"
#include "support/escpos_printer.h"

namespace {

using clitest::ProgramRun;
using clitest::runImpresso;
using testsupport::EscPosPrinter;
using Paper = EscPosPrinter::Paper;

// Each test gets its own folder and a queue name made unique by the process id. SetUp and TearDown
// both delete that queue, so a queue of the same name left by a run that stopped early can't
// change what "printer add" or lpstat report.
class EscPosPrinterCliTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(m_dir.isValid());
    // The backend is installed before any test adds a queue on its impresso-escpos scheme.
    testsupport::installEscPosBackend();
    printtest::deleteQueue(m_queue);
  }
  void TearDown() override { printtest::deleteQueue(m_queue); }

  ProgramRun run(const QStringList& args) { return runImpresso(args, m_dir.path()); }
  // The queue on the played printer, with short waits, made by the program.
  void addQueue(const EscPosPrinter& printer) {
    const ProgramRun r = run(
        {"printer", "add", m_queue,
         QStringLiteral("impresso-escpos://127.0.0.1:%1?poll=0.2&answer=0.5&confirm=1").arg(printer.port())});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    // An ASSERT in this void helper returns only from the helper, so a caller goes on to run
    // test-print even after the queue was not made.
    ASSERT_TRUE(r.out.startsWith(QStringLiteral("Impressora \"%1\" criada").arg(m_queue)))
        << r.out.toStdString();
  }
  // The lpstat -v line for the queue, trimmed; callers check only its end or whether it is empty.
  QString deviceUri() {
    return printtest::run(QStringLiteral("lpstat"), {QStringLiteral("-v"), m_queue}).out.trimmed();
  }

  QTemporaryDir m_dir;
  const QString m_queue = QStringLiteral("escpos_cli_%1").arg(QCoreApplication::applicationPid());
};

TEST_F(EscPosPrinterCliTest, PrinterAddMakesTheQueueAndRefusesUnsafeInput) {
  EscPosPrinter printer;
  addQueue(printer);
  // The stored URI gains a slash before the query: "…:%1?poll=…" is added and "…:%1/?poll=…" is
  // what lpstat shows.
  EXPECT_TRUE(deviceUri().endsWith(
      QStringLiteral("impresso-escpos://127.0.0.1:%1/?poll=0.2&answer=0.5&confirm=1").arg(printer.port())))
      << deviceUri().toStdString();
  // Each refused case must start without the queue, or the check after it would find the one made
  // above.
  printtest::deleteQueue(m_queue);

  struct Refused {
    QStringList args;
    int exitCode;
    const char* says;
  };
  // Exit 1 is refused input, 2 is wrong usage naming the usage line; the empty text for the
  // option-like host matches any error, so that case checks only the exit code and the queue.
  const Refused cases[] = {
      {{"printer", "add", "Cozinha;touch x", "impresso-escpos://10.0.0.9"}, 1, "o nome"},
      {{"printer", "add", m_queue, "socket://10.0.0.9:9100"}, 1, "endereço"},
      {{"printer", "add", m_queue, "impresso-escpos:/etc/passwd"}, 1, "/dev/"},
      {{"printer", "add", m_queue, "impresso-escpos://-oProxyCommand"}, 1, ""},
      {{"printer", "add", m_queue}, 2, "impresso printer add NOME"},
      {{"printer", "remove", m_queue}, 2, "impresso printer add NOME"},
  };
  for (const Refused& c : cases) {
    const ProgramRun r = run(c.args);
    EXPECT_EQ(r.exitCode, c.exitCode) << c.args.join(u' ').toStdString() << r.err.toStdString();
    EXPECT_TRUE(r.err.contains(QString::fromUtf8(c.says))) << r.err.toStdString();
    // True only when the queue exists with a device URI, so each refused input must leave no queue
    // behind.
    EXPECT_EQ(printtest::run(QStringLiteral("lpstat"), {QStringLiteral("-v"), m_queue}).exitCode == 0 &&
                  !deviceUri().isEmpty(),
              false)
        << c.args.join(u' ').toStdString();
  }
}

TEST_F(EscPosPrinterCliTest, TestPrintSaysThePrintersStateAndTheConfirmation) {
  struct Case {
    const char* name;
    std::function<void(EscPosPrinter&)> setUp;
    int exitCode;
    const char* secondLine;  // its start
    bool printed;
  };
  // The printer's state is set before the queue is made; with the cover open the program still
  // exits 0 but nothing prints, and paper ending after 20 bytes exits 1.
  const Case cases[] = {
      {"paper present", [](EscPosPrinter&) {}, 0,
       "Impressora: com papel, tampa fechada. Comprovante confirmado pela impressora.", true},
      {"near end", [](EscPosPrinter& p) { p.setPaper(Paper::NearEnd); }, 0,
       "Impressora: pouco papel, tampa fechada. Comprovante confirmado pela impressora.", true},
      {"silent", [](EscPosPrinter& p) { p.setSilent(true); }, 0,
       "Impressora: sem confirmação de papel (a impressora não responde ao pedido de estado). Comprovante "
       "enviado sem "
       "confirmação.",
       true},
      {"cover open", [](EscPosPrinter& p) { p.setCoverOpen(true); }, 0,
       "Impressora: com papel, tampa aberta. O comprovante aguarda a impressora (não confirmado).", false},
      {"paper out mid-receipt", [](EscPosPrinter& p) { p.runOutOfPaperAfter(20); }, 1,
       "Impressora: sem papel, tampa fechada. O comprovante de teste não foi confirmado", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EscPosPrinter printer;
    c.setUp(printer);
    addQueue(printer);
    const ProgramRun r = run({"test-print", m_queue});
    EXPECT_EQ(r.exitCode, c.exitCode) << r.out.toStdString() << r.err.toStdString();
    // A success writes its two lines to standard output, a failure to standard error.
    const QStringList lines = (c.exitCode == 0 ? r.out : r.err).trimmed().split(u'\n');
    ASSERT_EQ(lines.size(), 2) << (r.out + r.err).toStdString();
    EXPECT_TRUE(lines[0].contains(QStringLiteral("aceito pela impressora \"%1\"").arg(m_queue)));
    EXPECT_TRUE(lines[1].startsWith(QString::fromUtf8(c.secondLine))) << lines[1].toStdString();
    // The played printer's received bytes must hold the test receipt's heading exactly when the
    // case expects a print.
    EXPECT_EQ(printer.printed().contains("Teste de impress"), c.printed);
    printtest::deleteQueue(m_queue);  // cancels a job still waiting
  }
}

}  // namespace
