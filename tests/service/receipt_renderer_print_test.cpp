// The receipt print job through the private CUPS and its PDF queues: what arrives in the PDFs.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QStringList>
#include <memory>

#include "common/error.h"
#include "reports/report_service.h"
#include "service/receipt_printer.h"
#include "service/receipt_renderer.h"
#include "settings/print_settings.h"
#include "support/cups_queues.h"
#include "support/file_size_limit.h"
#include "support/temp_env.h"

using namespace impresso;
using namespace printtest;

namespace {

// Queues of this program alone, so that other test programs printing at the same time do not
// mix their jobs into ours.
const QString kQueue80 = QStringLiteral("PrintJob80");
const QString kQueue58 = QStringLiteral("PrintJob58");
const QString kTotemQueue = QStringLiteral("PrintJobTotem");
// This queue is created only by the test that uses it, so setup and clearing leave it out.
// Teardown still deletes it in case that test returned early through FAIL() before its own
// deleteQueue.
const QString kRefusingQueue = QStringLiteral("PrintJobRecusa");

class ReceiptRendererPrintTest : public ::testing::Test {
 protected:
  // Queues are added once for the suite and removed after its last test. Each test instead starts
  // from emptied queues in SetUp.
  static void SetUpTestSuite() {
    for (const QString& queue : {kQueue80, kQueue58, kTotemQueue}) addQueue(queue);
  }
  static void TearDownTestSuite() {
    for (const QString& queue : {kQueue80, kQueue58, kTotemQueue, kRefusingQueue}) deleteQueue(queue);
  }

  // Every slot points at its own queue with one copy, so a test can change one slot and check that
  // the other queues stay empty. The template is installed again for each test, so rewriting or
  // removing comprovante.fr3 does not carry over.
  void SetUp() override {
    for (const QString& queue : {kQueue80, kQueue58, kTotemQueue}) clearQueue(queue);
    work.installTemplate();
    settings.printDirectly = true;
    settings.printer(PrinterSlot::First).printer = kQueue80;
    settings.printer(PrinterSlot::First).copies = 1;
    settings.printer(PrinterSlot::Second).printer = kQueue58;
    settings.printer(PrinterSlot::Second).copies = 1;
    settings.printer(PrinterSlot::Totem).printer = kTotemQueue;
    settings.printer(PrinterSlot::Totem).copies = 1;
  }

  // Builds the renderer from the fixture's settings at call time, so a test's changes to settings
  // made before calling print take effect. Paper defaults to 80 mm and slot to First.
  void print(const QString& text, int paper = 80, PrinterSlot slot = PrinterSlot::First) {
    printWith(ReceiptRenderer(settings), text, paper, slot);
  }

  // As the dispatch cycle prints a receipt: laid out once, one job per copy.
  void printWith(const ReceiptRenderer& renderer, const QString& text, int paper, PrinterSlot slot) {
    CupsReceiptPrinter printer(renderer);
    // The document is rendered once and the same file is submitted for each copy.
    const ReceiptDocument document = printer.render(text, paper, slot);
    // With copies at zero or below the loop never runs, so nothing is submitted and nothing is
    // thrown. Each copy's job title carries its number.
    for (int copy = 1; copy <= settings.printer(slot).copies; ++copy)
      printer.submit(settings.printer(slot).printer, document, QStringLiteral("teste via %1").arg(copy));
  }

  // The one PDF of the queue's only job.
  QString onlyPdf(const QString& queue) {
    const QStringList files = waitForPdfs(queue, 1);
    // EXPECT rather than ASSERT so the helper can still return; value(0) gives an empty path when
    // no PDF arrived instead of indexing out of range.
    EXPECT_EQ(files.size(), 1);
    return files.value(0);
  }

  void expectNothingPrinted() {
    // Checks all three fixed queues, naming the queue in any failure.
    for (const QString& queue : {kQueue80, kQueue58, kTotemQueue})
      EXPECT_TRUE(waitForPdfs(queue, 0).isEmpty()) << queue.toStdString();
  }

  testsupport::ScopedWorkDir work;
  PrintSettings settings;
};

// The sample uses CRLF line ends, bold marked both by <b> tags and by asterisk pairs, accented
// text, and a 41-dash rule for 80 mm paper.
QString receipt80() {
  return QStringLiteral(
             "<b>PEDIDO 1234</b>\r\n"
             "Cliente: José da Conceição\r\n"
             "*ENTREGA* - Rua São João, 77\r\n") +
         QString(41, u'-') + QStringLiteral("\r\n") +
         QStringLiteral(
             "1 x Pão de açúcar         R$ 12,50\r\n"
             "Total: *R$ 12,50*\r\n");
}

TEST_F(ReceiptRendererPrintTest, ReceiptArrivesCompleteWithBoldOn80mm) {
  QString text = receipt80();
  // Thirty more lines make the receipt long; the single-page check below shows the page grows with
  // the content instead of splitting.
  for (int i = 0; i < 30; ++i) text += QStringLiteral("Item %1 com acentuação ãõç\r\n").arg(i);
  print(text, 80, PrinterSlot::First);

  const QString pdf = onlyPdf(kQueue80);
  const QStringList lines = pdfLines(pdf);
  QStringList expected{QStringLiteral("PEDIDO 1234"),
                       QStringLiteral("Cliente: José da Conceição"),
                       QStringLiteral("ENTREGA - Rua São João, 77"),
                       QString(41, u'-'),
                       QStringLiteral("1 x Pão de açúcar         R$ 12,50"),
                       QStringLiteral("Total: R$ 12,50")};
  for (int i = 0; i < 30; ++i) expected << QStringLiteral("Item %1 com acentuação ãõç").arg(i);
  EXPECT_EQ(lines, expected);

  QString bold;
  for (const PdfSpan& s : pdfSpans(pdf))
    if (s.bold) bold += s.text;
  // Spaces are stripped so only which characters are bold is compared: the tagged header, the
  // starred ENTREGA and the starred total.
  EXPECT_EQ(bold.remove(u' '), QStringLiteral("PEDIDO1234ENTREGAR$12,50"));

  EXPECT_EQ(pdfPageCount(pdf), 1);
  const QSizeF page = pdfPageSize(pdf);
  // kPtPerMm converts millimetres to PDF points; the width may differ from 80 mm by 1.5 pt.
  EXPECT_NEAR(page.width(), 80 * kPtPerMm, 1.5);
  // The page ends just below the last line (bottom margin 6 mm): no blank tail, nothing cut off.
  const QVector<PdfWord> words = pdfWords(pdf);
  ASSERT_FALSE(words.isEmpty());
  double bottom = 0;
  for (const PdfWord& w : words) bottom = std::max(bottom, w.yMax);
  // The space below the lowest word must fall between 4 and 9 mm, bracketing the 6 mm bottom
  // margin.
  EXPECT_GT(page.height() - bottom, 4 * kPtPerMm);
  EXPECT_LT(page.height() - bottom, 9 * kPtPerMm);
}

TEST_F(ReceiptRendererPrintTest, Paper58NarrowsThePageAndKeeps31Dashes) {
  // 31 dashes on 58 mm, against 41 on 80 mm, must stay on one line.
  QString text = QStringLiteral("<b>PEDIDO 58</b>\r\n") + QString(31, u'-') + QStringLiteral("\r\n");
  const QString longLine = QStringLiteral(
      "Observação: sem cebola, sem tomate, com bastante molho especial da casa e guardanapos extras");
  text += longLine + QStringLiteral("\r\n");
  for (int i = 0; i < 20; ++i) text += QStringLiteral("linha %1\r\n").arg(i);
  print(text, 58, PrinterSlot::Second);

  const QString pdf = onlyPdf(kQueue58);
  EXPECT_NEAR(pdfPageSize(pdf).width(), 58 * kPtPerMm, 1.5);
  const QStringList lines = pdfLines(pdf);
  ASSERT_GE(lines.size(), 4);
  EXPECT_EQ(lines.at(0), QStringLiteral("PEDIDO 58"));
  EXPECT_EQ(lines.at(1), QString(31, u'-'));
  // The long line wraps within the narrow page, every word kept.
  QStringList wrapped;
  for (const QString& l : lines.mid(2)) {
    if (l.startsWith(QStringLiteral("linha "))) break;
    // Each wrapped piece must fit 32 characters on the narrow page.
    EXPECT_LE(l.size(), 32) << l.toStdString();
    wrapped << l;
  }
  EXPECT_GT(wrapped.size(), 1);
  // Joining the pieces with spaces gives back the original, so wrapping broke only at spaces and
  // dropped no word.
  EXPECT_EQ(wrapped.join(u' ').simplified(), longLine);
  EXPECT_EQ(lines.last(), QStringLiteral("linha 19"));
  // Slot Second printed to its own queue only.
  EXPECT_TRUE(waitForPdfs(kQueue80, 0).isEmpty());
}

TEST_F(ReceiptRendererPrintTest, LeftMarginMovesTheText) {
  // Reprints on slot First with the given margin and queue, and returns the left edge of the first
  // word. It returns -1000 when no word was found, so the differences below fail instead of
  // reading an empty vector.
  auto firstX = [&](int margin, int paper, const QString& queue) {
    clearQueue(queue);
    settings.printer(PrinterSlot::First).leftMargin = margin;
    settings.printer(PrinterSlot::First).printer = queue;
    print(QStringLiteral("MARGEM\r\n") + QString(40, u'x') + QStringLiteral("\r\n"), paper);
    const QVector<PdfWord> words = pdfWords(onlyPdf(queue));
    return words.isEmpty() ? -1000.0 : words.first().xMin;
  };
  const double at0 = firstX(0, 80, kQueue80), at10 = firstX(10, 80, kQueue80),
               at5On58 = firstX(5, 58, kQueue58);
  // The shift equals the margin in points.
  EXPECT_NEAR(at10 - at0, 10 * kPtPerMm, 1.5);
  // This is 58 mm paper with a 5 mm margin against 80 mm with none: the text starts at the margin
  // on either width.
  EXPECT_NEAR(at5On58 - at0, 5 * kPtPerMm, 1.5);
}

// Three copies give three separate PDFs, each holding only the one line.
TEST_F(ReceiptRendererPrintTest, CopiesGiveOneJobEach) {
  settings.printer(PrinterSlot::First).copies = 3;
  print(QStringLiteral("Cópia\r\n"));
  const QStringList files = waitForPdfs(kQueue80, 3);
  ASSERT_EQ(files.size(), 3);
  for (const QString& f : files) EXPECT_EQ(pdfLines(f), QStringList{QStringLiteral("Cópia")});

  clearQueue(kQueue80);
  // Zero and negative copies must neither throw nor submit, because the copy loop in printWith
  // does not run.
  settings.printer(PrinterSlot::First).copies = 0;
  EXPECT_NO_THROW(print(QStringLiteral("Nenhuma\r\n")));
  settings.printer(PrinterSlot::First).copies = -2;
  EXPECT_NO_THROW(print(QStringLiteral("Nenhuma\r\n")));
  expectNothingPrinted();
}

// The other slots get different copies and margins, so two PDFs with the word at 8 mm show that
// the totem slot read only its own settings.
TEST_F(ReceiptRendererPrintTest, TotemSlotUsesItsOwnPrinterMarginAndCopies) {
  settings.printer(PrinterSlot::First).copies = 5;
  settings.printer(PrinterSlot::First).leftMargin = 0;
  settings.printer(PrinterSlot::Second).copies = 4;
  settings.printer(PrinterSlot::Totem).leftMargin = 8;
  settings.printer(PrinterSlot::Totem).copies = 2;
  print(QStringLiteral("TOTEM\r\n"), 80, PrinterSlot::Totem);
  const QStringList files = waitForPdfs(kTotemQueue, 2);
  ASSERT_EQ(files.size(), 2);
  const QVector<PdfWord> words = pdfWords(files.first());
  ASSERT_FALSE(words.isEmpty());
  EXPECT_EQ(words.first().text, QStringLiteral("TOTEM"));
  EXPECT_NEAR(words.first().xMin, 8 * kPtPerMm, 2);
  EXPECT_TRUE(waitForPdfs(kQueue80, 0).isEmpty());
  EXPECT_TRUE(waitForPdfs(kQueue58, 0).isEmpty());
}

// Markup other than bold, escapes, quotes, entities and template-like field syntax must print
// exactly as typed.
TEST_F(ReceiptRendererPrintTest, HostileTextsPrintLiterally) {
  const QString longWord = QString(150, u'W');
  const QStringList hostile{
      QStringLiteral("<i>itálico</i> <u>x</u> <br> <script>"),
      QStringLiteral("</b> sozinho </B>"),
      QStringLiteral("C:\\pasta\\novo \\n \\\\ \\'"),
      QStringLiteral("aspas \"duplas\" e 'simples' ''"),
      QStringLiteral("[dados.\"comprovante\"] [Page1] {x} %s %1"),
      QStringLiteral("&amp; &lt;b&gt; &#60;b&#62; \\<b\\>"),
  };
  // A 150-character word with no spaces, then "FIM" to mark where the wrapped word ends.
  print(hostile.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n") + longWord +
        QStringLiteral("\r\nFIM\r\n"));

  const QString pdf = onlyPdf(kQueue80);
  const QStringList lines = pdfLines(pdf);
  // The hostile lines, at least one line of the long word, and "FIM".
  ASSERT_GE(lines.size(), hostile.size() + 2);
  EXPECT_EQ(lines.mid(0, hostile.size()), hostile);
  // The long word wraps over several lines; nothing is lost.
  const QStringList rest = lines.mid(hostile.size());
  // The last entry is "FIM", so more than one remaining line means the word was split across
  // lines.
  EXPECT_GT(rest.size() - 1, 1);
  // Joined without separators, the pieces give back the word, so the mid-word breaks added or lost
  // no character.
  EXPECT_EQ(rest.mid(0, rest.size() - 1).join(QString()), longWord);
  EXPECT_EQ(rest.last(), QStringLiteral("FIM"));
  // Not even a stray </b> or </B> switches bold on.
  for (const PdfSpan& s : pdfSpans(pdf)) EXPECT_FALSE(s.bold) << s.text.toStdString();
}

// An unknown printer name must throw an Error naming it, with nothing reaching any queue.
TEST_F(ReceiptRendererPrintTest, PrinterThatIsNotInstalledFailsTheJob) {
  settings.printer(PrinterSlot::First).printer = QStringLiteral("ImpressoraInexistente");
  try {
    print(QStringLiteral("Pedido\r\n"));
    FAIL() << "no error";
  } catch (const Error& e) {
    EXPECT_TRUE(e.message().contains(QStringLiteral("ImpressoraInexistente"))) << e.message().toStdString();
  }
  expectNothingPrinted();
}

TEST_F(ReceiptRendererPrintTest, QueueThatRefusesJobsFailsTheJob) {
  // The queue exists but rejects jobs; the Error must name it and no PDF may appear even with two
  // copies.
  addQueue(kRefusingQueue);
  rejectJobs(kRefusingQueue);
  settings.printer(PrinterSlot::First).printer = kRefusingQueue;
  settings.printer(PrinterSlot::First).copies = 2;
  try {
    print(QStringLiteral("Pedido\r\n"));
    FAIL() << "no error";
  } catch (const Error& e) {
    EXPECT_TRUE(e.message().contains(kRefusingQueue)) << e.message().toStdString();
  }
  EXPECT_TRUE(waitForPdfs(kRefusingQueue, 0).isEmpty());
  // If FAIL() returned early this is skipped, and suite teardown deletes the queue instead.
  deleteQueue(kRefusingQueue);
}

// Each case leaves comprovante.fr3 missing or broken and expects an Error naming the missing file
// or object. Memo1 is needed only for 58 mm paper.
TEST_F(ReceiptRendererPrintTest, BadTemplatesFailTheJobAndPrintNothing) {
  const QString noMemo1 = QStringLiteral(
      "<Report><Page name=\"Page1\" paperHeight=\"auto\"><DataBand name=\"MasterData1\" dataSet=\"dados\">"
      "<Memo name=\"Texto\" width=\"272\">[dados.\"comprovante\"]</Memo></DataBand></Page></Report>");
  const QString noBand = QStringLiteral("<Report><Page name=\"Page1\"/></Report>");
  struct Case {
    const char* what;
    QString xml;  // empty: no template file
    int paper;
    const char* messagePart;
  };
  const Case cases[] = {
      {"missing template", QString(), 80, "comprovante.fr3"},
      {"no MasterData1", noBand, 80, "MasterData1"},
      {"no Memo1 on 58 mm", noMemo1, 58, "Memo1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The file is removed first so the missing-template case does not see the file from a previous
    // case.
    QFile::remove(work.filePath(QStringLiteral("comprovante.fr3")));
    // A null QString marks the case with no template file.
    if (!c.xml.isNull()) {
      QFile f(work.filePath(QStringLiteral("comprovante.fr3")));
      ASSERT_TRUE(f.open(QIODevice::WriteOnly));
      f.write(c.xml.toUtf8());
    }
    try {
      print(QStringLiteral("Pedido\r\n"), c.paper);
      // ADD_FAILURE instead of FAIL so the remaining cases still run.
      ADD_FAILURE() << "no error";
    } catch (const Error& e) {
      EXPECT_TRUE(e.message().contains(QString::fromUtf8(c.messagePart))) << e.message().toStdString();
    }
  }
  expectNothingPrinted();

  // Without Memo1 the 80 mm receipt still prints: only the 58 mm adjustment needs it.
  QFile f(work.filePath(QStringLiteral("comprovante.fr3")));
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(noMemo1.toUtf8());
  // Closing flushes the file before the renderer reads it.
  f.close();
  print(QStringLiteral("Sem Memo1\r\n"), 80);
  EXPECT_EQ(pdfLines(onlyPdf(kQueue80)), QStringList{QStringLiteral("Sem Memo1")});
}

// Runs print under a 4096-byte file size limit and gets back the outcome as text.
TEST_F(ReceiptRendererPrintTest, ReceiptThatCannotBeWrittenWholeFailsTheJob) {
  // The temporary PDF does not fit on the disk: the job fails before anything is submitted.
  const QString outcome = testsupport::underFileSizeLimit(4096, [&] { print(receipt80()); });
  // The failure must report that the PDF could not be written, and no queue may receive a job.
  EXPECT_TRUE(outcome.startsWith(QStringLiteral("Não foi possível gravar o PDF"))) << outcome.toStdString();
  expectNothingPrinted();
}

// With printDirectly off, the handler is called once per copy instead of submitting. It checks the
// prepared report: no printer set, the slot's 7 mm margin on Page1, one page without asterisks, 58
// mm wide.
TEST_F(ReceiptRendererPrintTest, PreviewModeShowsEachCopyAndPrintsNothing) {
  settings.printDirectly = false;
  settings.printer(PrinterSlot::First).copies = 2;
  settings.printer(PrinterSlot::First).leftMargin = 7;
  int shown = 0;
  ReceiptRenderer renderer(settings, [&](ReportService& service) {
    ++shown;
    Report& report = *service.report();
    EXPECT_TRUE(report.printOptions().printer.isEmpty());  // the slot's printer is for direct mode only
    EXPECT_EQ(reportObjectCast<ReportPage>(report.findObject(QStringLiteral("Page1")))->leftMargin(), 7);
    ASSERT_EQ(report.preparedPages().size(), 1);
    EXPECT_EQ(pagesText(report.preparedPages()), QStringLiteral("Prévia bold\r\n"));
    EXPECT_EQ(report.preparedPages().first().widthMm, 58);
  });
  renderer.preview(QStringLiteral("Prévia *bold*\r\n"), 58, PrinterSlot::First);
  // Two copies, two calls.
  EXPECT_EQ(shown, 2);
  expectNothingPrinted();
}

// The handler throws on its first call; the Error reaches the caller unchanged.
TEST_F(ReceiptRendererPrintTest, APreviewThatFailsFailsTheReceipt) {
  settings.printDirectly = false;
  settings.printer(PrinterSlot::First).copies = 2;
  int shown = 0;
  ReceiptRenderer renderer(settings, [&](ReportService&) {
    ++shown;
    throw Error(QStringLiteral("a janela falhou"));
  });
  try {
    renderer.preview(QStringLiteral("Prévia\r\n"), 80, PrinterSlot::First);
    ADD_FAILURE() << "a preview nobody saw passed as shown";
  } catch (const Error& e) {
    EXPECT_EQ(e.message(), QStringLiteral("a janela falhou"));
  }
  EXPECT_EQ(shown, 1);  // the second copy is not shown after the first failed
  expectNothingPrinted();
}

// A renderer built without a preview handler must throw its own Error, open no window and print
// nothing.
TEST_F(ReceiptRendererPrintTest, PreviewWithoutAHandlerFailsAndShowsNothing) {
  const ReceiptRenderer renderer(settings);
  try {
    renderer.preview(QStringLiteral("Prévia\r\n"), 80, PrinterSlot::First);
    ADD_FAILURE() << "previewed";
  } catch (const Error& e) {
    EXPECT_EQ(e.message(), QStringLiteral("A visualização de impressão não foi configurada"));
  }
  EXPECT_TRUE(QApplication::topLevelWidgets().isEmpty());
  expectNothingPrinted();
}

}  // namespace
