// The report service and the engine under it: template contract, data set binding and release,
// variables, previews, layout and exports (no printer needed).
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QPointer>
#include <QPrintPreviewDialog>
#include <QPrintPreviewWidget>
#include <QTimer>
#include <atomic>
#include <functional>
#include <memory>
#include <thread>

#include "common/error.h"
#include "reports/report_service.h"
#include "support/cups_queues.h"
#include "support/file_size_limit.h"
#include "support/temp_env.h"
#include "ui/report_preview.h"

using namespace impresso;

namespace {

// A memory query that writes its opens and closes into a shared log.
class LoggingQuery : public MemoryQuery {
 public:
  // The query has one field, comprovante, holding text in its single row; the log is the caller's
  // and must outlive the query.
  LoggingQuery(const QString& name, const QString& text, QStringList* log)
      : MemoryQuery(name, {QStringLiteral("comprovante")}, {{text}}), m_log(log) {}
  // The open is logged before the base call, so the log records it even if the base open fails.
  void open() override {
    m_log->append(QStringLiteral("open ") + name());
    MemoryQuery::open();
  }
  // Closes are logged the same way, so a test can tell from the log whether the service ever
  // closed a query it was given.
  void close() override {
    m_log->append(QStringLiteral("close ") + name());
    MemoryQuery::close();
  }

 private:
  // Not owned; several queries may share one log.
  QStringList* m_log;
};

// Builds a one-page, one-band, one-memo template in which a test can misname any of the three
// objects. QString::arg with several arguments fills %1 to %5 in order, so pageAttrs lands in the
// Page element. The default gives an 80 mm roll whose height follows the content. memoText is
// inserted as raw XML, so quotes in an expression must already be escaped, as in kField.
QString templateXml(const QString& page, const QString& band, const QString& memo, const QString& memoText,
                    const QString& pageAttrs = QStringLiteral("paperWidth=\"80\" paperHeight=\"auto\"")) {
  return QStringLiteral(
             "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Report title=\"Teste\">\n"
             "  <Page name=\"%1\" %5 topMargin=\"2\" bottomMargin=\"6\">\n"
             "    <DataBand name=\"%2\" width=\"302\" dataSet=\"dados\">\n"
             "      <Memo name=\"%3\" width=\"272\" fontFamily=\"DejaVu Sans Mono\" "
             "fontSize=\"8\">%4</Memo>\n"
             "    </DataBand>\n  </Page>\n</Report>\n")
      .arg(page, band, memo, memoText, pageAttrs);
}

// The memo expression for the comprovante field of the data set bound as dados, with its quotes
// escaped for XML.
const QString kField = QStringLiteral("[dados.&quot;comprovante&quot;]");

// Templates are written to, and exports read from, m_work's directory; m_owner is the parent every
// service in these tests is given.
class ReportServiceTest : public ::testing::Test {
 protected:
  // An ASSERT here returns only from this helper, not from the test; a failed open still marks the
  // test failed.
  void writeTemplate(const QString& xml, const QString& name = QStringLiteral("comprovante.fr3")) {
    QFile f(m_work.filePath(name));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(xml.toUtf8());
  }
  // Returns an empty array when the file cannot be opened, so a missing export never compares
  // equal to expected content.
  QByteArray readFile(const QString& name) {
    QFile f(m_work.filePath(name));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
  }

  testsupport::ScopedWorkDir m_work;
  QObject m_owner;
};

// Both halves run in one test: constructing without an owner must throw the Portuguese message,
// and constructing with one must register its objects under that owner.
TEST_F(ReportServiceTest, CreateNeedsAnOwnerAndRegistersItsObjectsWithIt) {
  try {
    ReportService service(nullptr);
    FAIL() << "no error without an owner";
  } catch (const Error& e) {
    EXPECT_EQ(e.message(), QStringLiteral("Objeto pai não foi informado para a geração do relatório"));
  }
  {
    ReportService service(&m_owner);
    // findChildren searches recursively, so these counts cover every Report and ExportFilter
    // anywhere under the owner while the service lives.
    EXPECT_EQ(m_owner.findChildren<Report*>().size(), 1);
    EXPECT_EQ(m_owner.findChildren<ExportFilter*>().size(), 2);
    EXPECT_EQ(service.report()->dataSets().count(), 0);
  }
  // The service frees what it created; the owner is left with nothing to free twice.
  EXPECT_TRUE(m_owner.children().isEmpty());
}

// The query is moved to its first row before prepare, so prepare gets a query that has already
// started.
TEST_F(ReportServiceTest, PrepareBindsTheQueryAsDadosAndPrepares) {
  m_work.installTemplate();
  MemoryQuery query(QStringLiteral("q"), {QStringLiteral("comprovante")},
                    {{QStringLiteral("Linha 1\r\n<b>Linha 2</b>\r\n")}});
  query.next();  // prepare moves it to its first row
  ReportService service(&m_owner);
  service.prepare(&query, QStringLiteral("comprovante.fr3"));

  Report& report = *service.report();
  ASSERT_EQ(report.dataSets().count(), 1);
  ReportDataSet* dados = report.dataSets().at(0);
  EXPECT_EQ(dados->userName(), QStringLiteral("dados"));
  EXPECT_TRUE(dados->enabled());
  // The adaptor is parented to the caller's owner, not to the report, yet the service still
  // deletes it, as the release test shows.
  EXPECT_TRUE(dados->openDataSource());
  EXPECT_EQ(dados->query(), &query);
  EXPECT_EQ(dados->parent(), &m_owner);
  // The band named MasterData1 in the installed template must point at the same adaptor the report
  // lists.
  EXPECT_EQ(reportObjectCast<DataBand>(report.findObject(QStringLiteral("MasterData1")))->dataSet(), dados);
  ASSERT_EQ(report.preparedPages().size(), 1);
  // The b tags are markup, so the prepared text keeps the line breaks and drops the tags.
  EXPECT_EQ(pagesText(report.preparedPages()), QStringLiteral("Linha 1\r\nLinha 2\r\n"));
}

// The template spells the names in other cases (PAGE1, masterDATA1, memo1), and the field is
// COMPROVANTE while the expression says comprovante; prepare must still find them all.
TEST_F(ReportServiceTest, ObjectNamesIgnoreLetterCase) {
  writeTemplate(
      templateXml(QStringLiteral("PAGE1"), QStringLiteral("masterDATA1"), QStringLiteral("memo1"), kField));
  MemoryQuery query(QStringLiteral("q"), {QStringLiteral("COMPROVANTE")}, {{QStringLiteral("ok")}});
  ReportService service(&m_owner);
  service.prepare(&query, QStringLiteral("comprovante.fr3"));
  EXPECT_EQ(service.report()->findObject(QStringLiteral("MEMO1")),
            service.report()->findObject(QStringLiteral("Memo1")));
  EXPECT_NE(service.report()->findObject(QStringLiteral("Memo1")), nullptr);
  EXPECT_EQ(service.report()->findObject(QStringLiteral("Memo2")), nullptr);
  EXPECT_EQ(pagesText(service.report()->preparedPages()), QStringLiteral("ok"));
}

// Each case holds a template and part of the error message expected from prepare; a null xml means
// the template file is absent.
TEST_F(ReportServiceTest, PrepareFailsOnABadTemplate) {
  struct Case {
    const char* what;
    QString xml;  // empty: no file
    const char* messagePart;
  };
  const Case cases[] = {
      {"missing file", QString(), "não foi encontrado"},
      {"no Page1", templateXml("Page2", "MasterData1", "Memo1", kField), "Page1"},
      {"Page1 is a band", templateXml("Page2", "Page1", "Memo1", kField), "Conversão inválida"},
      {"no MasterData1", templateXml("Page1", "MasterData2", "Memo1", kField), "MasterData1"},
      {"not XML", QStringLiteral("<Report><Page name=\"Page1\">"), "Modelo de relatório inválido"},
      {"unknown element", QStringLiteral("<Report><Script/></Report>"), "inesperado"},
      {"bad number", templateXml("Page1", "MasterData1", "Memo1", kField, "paperWidth=\"oitenta\""),
       "oitenta"},
      {"copies out of range",
       QStringLiteral(
           "<Report><PrintOptions copies=\"7777777777777777777777\"/><Page name=\"Page1\"/></Report>"),
       "7777777777777777777777"},
      {"broken expression", templateXml("Page1", "MasterData1", "Memo1", "[dados.&quot;outro&quot;]"),
       "outro"},
      {"unknown data set", templateXml("Page1", "MasterData1", "Memo1", "[pedidos.&quot;x&quot;]"),
       "Expressão inválida"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Clears the previous case's template, so the missing-file case really has no file.
    QFile::remove(m_work.filePath(QStringLiteral("comprovante.fr3")));
    // isNull rather than isEmpty, so only the missing-file case skips writing.
    if (!c.xml.isNull()) writeTemplate(c.xml);
    MemoryQuery query(QStringLiteral("q"), {QStringLiteral("comprovante")}, {{QStringLiteral("x")}});
    ReportService service(&m_owner);
    try {
      service.prepare(&query, QStringLiteral("comprovante.fr3"));
      ADD_FAILURE() << "no error";
    } catch (const Error& e) {
      EXPECT_TRUE(e.message().contains(QString::fromUtf8(c.messagePart))) << e.message().toStdString();
    }
    // A failed prepare leaves no prepared pages behind.
    EXPECT_TRUE(service.report()->preparedPages().isEmpty());
  }
}

// The service lives in an inner block so its destruction can be observed. QPointer becomes null
// when its QObject is deleted, which is how the adaptors' release is checked.
TEST_F(ReportServiceTest, DataSetsAreReleasedButQueriesNever) {
  m_work.installTemplate();
  QStringList log;
  LoggingQuery first(QStringLiteral("first"), QStringLiteral("a"), &log),
      second(QStringLiteral("second"), QStringLiteral("b"), &log);
  QPointer<ReportDataSet> dados1, dados2;
  {
    ReportService service(&m_owner);
    service.prepare(&first, QStringLiteral("comprovante.fr3"));
    dados1 = service.report()->dataSets().at(0);
    service.prepare(&second, QStringLiteral("comprovante.fr3"));
    // Preparing a second query on the same service replaces the first adaptor instead of adding a
    // second one.
    EXPECT_TRUE(dados1.isNull());  // released by the second prepare
    ASSERT_EQ(service.report()->dataSets().count(), 1);
    dados2 = service.report()->dataSets().at(0);
    EXPECT_EQ(dados2->query(), &second);
  }
  // Every adaptor bound to the report went with the service; the queries are the caller's and
  // were never closed by the release.
  EXPECT_TRUE(dados2.isNull());
  EXPECT_TRUE(m_owner.children().isEmpty());
  // Neither query was closed, because the release deletes only the adaptors.
  EXPECT_FALSE(log.contains(QStringLiteral("close first")));
  EXPECT_FALSE(log.contains(QStringLiteral("close second")));
  // Queries opened by prepare stay open after the service is gone.
  EXPECT_TRUE(first.isOpen());
  EXPECT_TRUE(second.isOpen());
}

// Cliente is a quoted literal in which a doubled apostrophe stands for one, giving Pão d'água.
// Loja's expression names Cliente, so both print the same text.
TEST_F(ReportServiceTest, TemplateVariablesAreExpressionsAndFieldValuesPrintAsTheyStand) {
  writeTemplate(QStringLiteral(
      "<Report><Variables><Variable name=\"Cliente\" expression=\"'Pão d''água'\"/><Variable name=\"Loja\" "
      "expression=\"Cliente\"/>"
      "</Variables><Page name=\"Page1\"><DataBand name=\"MasterData1\"><Memo name=\"Memo1\" width=\"272\">"
      "[dados.&quot;comprovante&quot;]|[Cliente]|[Loja]</Memo></DataBand></Page></Report>"));
  // The field's value looks like a variable reference, yet it must not be evaluated.
  MemoryQuery query(QStringLiteral("q"), {QStringLiteral("comprovante")}, {{QStringLiteral("[Cliente]")}});
  ReportService service(&m_owner);
  service.prepare(&query, QStringLiteral("comprovante.fr3"));
  // The field's text "[Cliente]" is data, not an expression.
  EXPECT_EQ(pagesText(service.report()->preparedPages()), QStringLiteral("[Cliente]|Pão d'água|Pão d'água"));
}

TEST_F(ReportServiceTest, APreviewIsShownOnceAndEveryFailureIsRaised) {
  m_work.installTemplate();
  MemoryQuery query(QStringLiteral("q"), {QStringLiteral("comprovante")}, {{QStringLiteral("texto")}});
  ReportService service(&m_owner);
  service.prepare(&query, QStringLiteral("comprovante.fr3"));

  int previews = 0;
  int pagesSeen = -1;
  // The handler stands in for the preview window; it receives the report whose pages would be
  // shown.
  service.report()->setPreviewHandler([&](Report& r) {
    ++previews;
    pagesSeen = static_cast<int>(r.preparedPages().size());
  });
  service.preview();
  EXPECT_EQ(previews, 1);
  EXPECT_EQ(pagesSeen, 1);

  // Nobody saw the receipt: each of these is the caller's failure, never a preview shown.
  struct Case {
    const char* what;
    // Each case changes the shared service, and the cases run in order. The third reinstalls a
    // counting handler because the second removed it.
    std::function<void()> breakIt;
    const char* messagePart;
  };
  const Case cases[] = {
      {"window fails",
       [&] {
         // A handler that throws must reach the caller as an Error, not be swallowed.
         service.report()->setPreviewHandler([](Report&) { throw Error(QStringLiteral("janela falhou")); });
       },
       "janela falhou"},
      {"no window", [&] { service.report()->setPreviewHandler({}); }, "não foi configurada"},
      {"cannot prepare",
       [&] {
         service.report()->setPreviewHandler([&](Report&) { ++previews; });
         // Points the memo at a field the query lacks, so preparation inside preview fails before
         // any handler runs.
         reportObjectCast<ReportMemo>(service.report()->findObject(QStringLiteral("Memo1")))
             ->setText(QStringLiteral("[dados.\"falta\"]"));
       },
       "falta"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Reset for each case, so any handler call in that case shows up as a count above zero.
    previews = 0;
    c.breakIt();
    try {
      service.preview();
      ADD_FAILURE() << "no error";
    } catch (const Error& e) {
      EXPECT_TRUE(e.message().contains(QString::fromUtf8(c.messagePart))) << e.message().toStdString();
    }
    EXPECT_EQ(previews, 0);
  }
}

TEST_F(ReportServiceTest, RollPaperPageFollowsTheContent) {
  m_work.installTemplate();
  // Each call builds and destroys its own service. The auto return type drops the reference from
  // first(), so the page is copied before its service is gone.
  auto pageFor = [&](int lines) {
    QString text;
    for (int i = 0; i < lines; ++i) text += QStringLiteral("linha %1\r\n").arg(i);
    MemoryQuery query(QStringLiteral("q"), {QStringLiteral("comprovante")}, {{text}});
    ReportService service(&m_owner);
    service.prepare(&query, QStringLiteral("comprovante.fr3"));
    EXPECT_EQ(service.report()->preparedPages().size(), 1);
    return service.report()->preparedPages().first();
  };
  const PreparedPage shortPage = pageFor(40), longPage = pageFor(400);
  ASSERT_EQ(longPage.lines.size(), 400);
  const PreparedLine& last = longPage.lines.last();
  // Top margin 2 mm, the lines, bottom margin 6 mm: no blank tail.
  EXPECT_NEAR(longPage.heightMm, (last.y + last.height) / kUnitsPerMm + 6, 0.01);
  EXPECT_NEAR(longPage.lines.first().y / kUnitsPerMm, 2, 0.01);
  const double lineMm = last.height / kUnitsPerMm;
  // The pages differ by 400 − 40 = 360 lines, so the page must grow by exactly 360 line heights.
  EXPECT_NEAR(longPage.heightMm - shortPage.heightMm, 360 * lineMm, 0.01);
}

// Tab stops every eight columns: a is at column 0, the first tab moves b to column 8, and the
// second moves c to column 16.
TEST(ReportLayoutTest, TabsStopEveryEightCharacters) {
  const QVector<PreparedLine> lines =
      layoutText(QStringLiteral("a\t<b>b</b>\tc"), true, QStringLiteral("DejaVu Sans Mono"), 8, 272);
  ASSERT_EQ(lines.size(), 1);
  const QVector<TextRun>& runs = lines.first().runs;
  ASSERT_EQ(runs.size(), 3);
  // runs[1] sits at column 8, so dividing its x by 8 gives one character's width; the GT check
  // rules out a zero width.
  const double column = runs.at(1).x / 8;
  EXPECT_GT(column, 1);
  EXPECT_EQ(runs.at(0).text, QStringLiteral("a"));
  EXPECT_TRUE(runs.at(1).bold);
  EXPECT_NEAR(runs.at(2).x, 16 * column, 0.01);
  // The line's text keeps the tabs but drops the tags.
  EXPECT_EQ(lines.first().text, QStringLiteral("a\tb\tc"));
}

// With a 40 mm page and a 6 mm bottom margin, no line may end below 34 mm; the 0.01 unit allows
// for rounding.
TEST_F(ReportServiceTest, FixedPagesSplitLongTextWithoutLosingLines) {
  writeTemplate(templateXml("Page1", "MasterData1", "Memo1", kField, "paperWidth=\"80\" paperHeight=\"40\""));
  QString text;
  for (int i = 0; i < 60; ++i) text += QStringLiteral("linha %1\r\n").arg(i);
  MemoryQuery query(QStringLiteral("q"), {QStringLiteral("comprovante")}, {{text}});
  ReportService service(&m_owner);
  service.prepare(&query, QStringLiteral("comprovante.fr3"));
  const auto& pages = service.report()->preparedPages();
  ASSERT_GT(pages.size(), 1);
  for (const PreparedPage& p : pages) {
    EXPECT_EQ(p.heightMm, 40);
    for (const PreparedLine& l : p.lines) EXPECT_LE(l.y + l.height, (40 - 6) * kUnitsPerMm + 0.01);
  }
  QString joined = pagesText(pages);
  // Page breaks appear as form feeds in pagesText; removing them must give back the input exactly,
  // so no line is lost or repeated at a break.
  joined.remove(u'\f');
  EXPECT_EQ(joined, text);
}

// Only lowercase b is markup. Nested tags keep the text bold until the outer close, and an
// unclosed tag carries on into the next line. A stray close tag, other tags, escapes, entities and
// brackets print as they stand.
TEST_F(ReportServiceTest, MarkupIsOnlyBoldAndEverythingElsePrintsAsItStands) {
  m_work.installTemplate();
  const QString receipt = QStringLiteral(
      "<b>A</b> <i>i</i> </b> <B>x</B> \\n \\\\ \"q\" 'q' &amp; [x] {y}\r\n"
      "<b><b>N</b>M</b> <b>aberto\r\n"
      "continua\r\n");
  MemoryQuery query(QStringLiteral("q"), {QStringLiteral("comprovante")}, {{receipt}});
  ReportService service(&m_owner);
  service.prepare(&query, QStringLiteral("comprovante.fr3"));
  service.exportPdf(m_work.filePath(QStringLiteral("r.pdf")));

  QString bold, plain;
  for (const auto& span : printtest::pdfSpans(m_work.filePath(QStringLiteral("r.pdf"))))
    (span.bold ? bold : plain) += span.text;
  // Spaces are removed before comparing, since span boundaries in the extracted PDF text need not
  // follow the spaces.
  EXPECT_EQ(bold.remove(u' '), QStringLiteral("ANMabertocontinua"));
  EXPECT_EQ(plain.remove(u' '), QStringLiteral("<i>i</i></b><B>x</B>\\n\\\\\"q\"'q'&amp;[x]{y}"));
}

TEST_F(ReportServiceTest, ExportsWriteTheReceipt) {
  m_work.installTemplate();
  QString receipt = QStringLiteral("<b>PEDIDO 42</b>\r\nPão de queijo   2 x R$ 5,00\r\n");
  receipt += QString(41, u'-') + QStringLiteral("\r\n");
  receipt += QStringLiteral("Observação: ") + QString(120, u'z') + QStringLiteral("\r\nFim\r\n");
  // The text export must equal the receipt without its tags, including its CRLF line breaks.
  const QString plain = QString(receipt).remove(QStringLiteral("<b>")).remove(QStringLiteral("</b>"));
  MemoryQuery query(QStringLiteral("q"), {QStringLiteral("comprovante")}, {{receipt}});
  ReportService service(&m_owner);

  service.prepare(&query, QStringLiteral("comprovante.fr3"));
  // Kept so the exported PDF's page height can be checked against the prepared page.
  const double heightMm = service.report()->preparedPages().first().heightMm;

  service.exportText(m_work.filePath(QStringLiteral("r.txt")));
  EXPECT_EQ(QString::fromUtf8(readFile(QStringLiteral("r.txt"))), plain);

  // An existing file is overwritten.
  QFile old(m_work.filePath(QStringLiteral("r.pdf")));
  ASSERT_TRUE(old.open(QIODevice::WriteOnly));
  old.write("antigo");
  old.close();
  service.exportPdf(m_work.filePath(QStringLiteral("r.pdf")));
  const QStringList lines = printtest::pdfLines(m_work.filePath(QStringLiteral("r.pdf")));
  // Three fixed lines, at least two for the wrapped observation and the final Fim.
  ASSERT_GE(lines.size(), 6);
  EXPECT_EQ(lines.at(0), QStringLiteral("PEDIDO 42"));
  EXPECT_EQ(lines.at(1), QStringLiteral("Pão de queijo   2 x R$ 5,00"));
  EXPECT_EQ(lines.at(2), QString(41, u'-'));
  // The long text wraps at the blank, then anywhere: nothing is cut.
  EXPECT_EQ(lines.mid(3, lines.size() - 4).join(QString()).remove(u' '),
            QStringLiteral("Observação:") + QString(120, u'z'));
  // Every line, including the 41-dash separator, must fit within 42 characters.
  for (const QString& line : lines) EXPECT_LE(line.size(), 42) << line.toStdString();
  EXPECT_EQ(lines.last(), QStringLiteral("Fim"));
  const QSizeF page = printtest::pdfPageSize(m_work.filePath(QStringLiteral("r.pdf")));
  EXPECT_NEAR(page.width(), 80 * printtest::kPtPerMm, 1);
  EXPECT_NEAR(page.height(), heightMm * printtest::kPtPerMm, 1);

  // A file that cannot be written is an error.
  EXPECT_THROW(service.exportText(m_work.filePath(QStringLiteral("nao/existe/r.txt"))), Error);
}

// The 300 lines make each export far larger than the 4096-byte limit, so both writes must fail
// partway.
TEST_F(ReportServiceTest, ExportsThatDoNotFitOnTheDiskFailAndKeepTheOldFile) {
  m_work.installTemplate();
  QString receipt;
  for (int i = 0; i < 300; ++i)
    receipt += QStringLiteral("Linha %1 do comprovante, longa o bastante\r\n").arg(i);
  MemoryQuery query(QStringLiteral("q"), {QStringLiteral("comprovante")}, {{receipt}});
  ReportService service(&m_owner);
  service.prepare(&query, QStringLiteral("comprovante.fr3"));

  const struct {
    const char* file;
    // A member-function pointer lets both exports go through the same checks.
    void (ReportService::*write)(const QString&);
  } exports[] = {
      {"r.pdf", &ReportService::exportPdf},
      {"r.txt", &ReportService::exportText},
  };
  for (const auto& e : exports) {
    SCOPED_TRACE(e.file);
    const QString name = QString::fromLatin1(e.file);
    QFile old(m_work.filePath(name));
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("antigo");
    old.close();
    const QString outcome =
        testsupport::underFileSizeLimit(4096, [&] { (service.*e.write)(m_work.filePath(name)); });
    EXPECT_TRUE(outcome.startsWith(QStringLiteral("Não foi possível gravar"))) << outcome.toStdString();
    // The failed write must leave the earlier contents in place.
    EXPECT_EQ(readFile(name), QByteArray("antigo"));
    // No leftover file sharing the name as a prefix may remain, hidden ones included, so nothing
    // partial is left beside the old file.
    EXPECT_EQ(QDir(m_work.path()).entryList({name + QStringLiteral("*")}, QDir::Files | QDir::Hidden),
              QStringList{name});
  }
}

// A worker thread asks for the preview while the main thread pumps events; the test expects the
// dialog on the UI thread and the worker's call to return only after it closes.
TEST_F(ReportServiceTest, PreviewFromAWorkerIsShownOnTheUiThread) {
  m_work.installTemplate();
  MemoryQuery query(QStringLiteral("q"), {QStringLiteral("comprovante")}, {{QStringLiteral("prévia")}});
  ReportService service(&m_owner);
  service.prepare(&query, QStringLiteral("comprovante.fr3"));

  std::atomic<bool> done{false};
  bool shownWhileWorkerWaits = false;
  int pages = -1;
  QTimer closer;
  // Every 50 ms, looks for a visible preview dialog, records whether the worker is still waiting
  // and how many pages are shown, then closes the dialog.
  QObject::connect(&closer, &QTimer::timeout, [&] {
    for (QWidget* w : QApplication::topLevelWidgets()) {
      auto* dialog = qobject_cast<QPrintPreviewDialog*>(w);
      if (!dialog || !dialog->isVisible()) continue;
      shownWhileWorkerWaits = !done;
      if (auto* preview = dialog->findChild<QPrintPreviewWidget*>()) pages = preview->pageCount();
      dialog->reject();
    }
  });
  closer.start(50);
  std::thread worker([&] {
    showPreviewOnUiThread(*service.report());
    done = true;
  });
  QElapsedTimer timer;
  timer.start();
  while (!done && timer.elapsed() < 30000) QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
  // If nothing finished in time, every dialog is closed and events are pumped until the worker
  // returns, so join below cannot hang.
  if (!done) {
    // Close whatever is left so the worker can finish before failing.
    for (QWidget* w : QApplication::topLevelWidgets())
      if (auto* d = qobject_cast<QDialog*>(w)) d->reject();
    while (!done) QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
  }
  // A std::thread must be joined before it is destroyed, or the program terminates.
  worker.join();
  EXPECT_TRUE(shownWhileWorkerWaits);
  EXPECT_EQ(pages, 1);
}

}  // namespace
