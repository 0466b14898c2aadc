#include "service/receipt_renderer.h"

#include <QDir>
#include <QFileInfo>
#include <QObject>
#include <memory>

#include "common/error.h"
#include "receipt/escpos_encoder.h"
#include "reports/report_export.h"
#include "reports/report_service.h"
#include "settings/print_settings.h"

namespace impresso {
namespace {

// The narrow roll: page, text and band widths that fit it.
constexpr qint32 kNarrowPaperWidth = 58;
constexpr int kNarrowMemoWidth = 210;
constexpr int kNarrowBandWidth = 220;

template <class T>
T& templateObject(Report& report, const QString& templateFile, const char* name) {
  ReportObject* object = report.findObject(QString::fromLatin1(name));
  if (!object)
    throw Error(QStringLiteral("O modelo \"%1\" não tem o objeto \"%2\"")
                    .arg(templateFile, QString::fromLatin1(name)));
  auto* typed = reportObjectCast<T>(object);
  if (!typed)
    throw Error(QStringLiteral("Conversão inválida: o objeto \"%1\" do modelo \"%2\" é do tipo %3")
                    .arg(QString::fromLatin1(name), templateFile, object->kindName()));
  return *typed;
}

// The slot's left margin, and on the narrow roll the page, text and band narrowed to it. The
// template's object names are fixed by the template file.
void fitTemplate(Report& report, const QString& file, const PrinterSettings& printer, qint32 paperWidth) {
  templateObject<ReportPage>(report, file, "Page1").setLeftMargin(printer.leftMargin);
  if (paperWidth != kNarrowPaperWidth) return;
  templateObject<ReportPage>(report, file, "Page1").setPaperWidth(kNarrowPaperWidth);
  templateObject<ReportComponent>(report, file, "Memo1").setWidth(kNarrowMemoWidth);
  templateObject<ReportComponent>(report, file, "MasterData1").setWidth(kNarrowBandWidth);
}

// A temporary file of the system's temporary folder, removed with its last holder.
std::shared_ptr<QTemporaryFile> openTemporaryFile(const char* suffix) {
  auto file = std::make_shared<QTemporaryFile>(
      QDir(QDir::tempPath()).filePath(QStringLiteral("impresso-XXXXXX") + QLatin1String(suffix)));
  if (!file->open())
    throw Error(QStringLiteral("Não foi possível criar o arquivo temporário de impressão: %1")
                    .arg(file->errorString()));
  return file;
}

ReceiptDocument escPosDocument(const QString& receipt, const PrinterSettings& printer) {
  ReceiptDocument document;
  document.format = DocumentFormat::Raw;
  document.file = openTemporaryFile(".bin");
  const QByteArray bytes = encodeEscPos(receipt, printer.leftMargin);
  if (document.file->write(bytes) != bytes.size() || !document.file->flush())
    throw Error(QStringLiteral("Não foi possível gravar o arquivo temporário de impressão: %1")
                    .arg(document.file->errorString()));
  return document;
}

}  // namespace

ReceiptRenderer::ReceiptRenderer(const PrintSettings& settings, PreviewHandler preview)
    : m_settings(settings), m_preview(std::move(preview)) {}

void ReceiptRenderer::withReport(const QString& receipt, qint32 paperWidth, PrinterSlot slot,
                                 const std::function<void(ReportService&)>& use) const {
  // Declared in reverse order of release: the service goes first, then the query, then the owner
  // of the service's objects.
  QObject owner;
  std::unique_ptr<MemoryQuery> query;
  ReportService service(&owner);

  // The data set and column names are the ones the template reads. A text converted before (for
  // the receipt statement) comes out of the conversion unchanged.
  query = std::make_unique<MemoryQuery>(QStringLiteral("qryComprovante"),
                                        QStringList{QStringLiteral("comprovante")},
                                        QVector<QStringList>{{asteriskToBold(receipt)}});
  service.bind(query.get(), m_templateFile);
  fitTemplate(*service.report(), m_templateFile, m_settings.printer(slot), paperWidth);
  use(service);
}

void ReceiptRenderer::layOut(const QString& receipt, qint32 paperWidth, PrinterSlot slot,
                             const std::function<void(Report&)>& use) const {
  withReport(receipt, paperWidth, slot, [&](ReportService& service) {
    service.report()->setTextMeasure(m_textMeasure);
    service.report()->prepareReport(true);
    use(*service.report());
  });
}

ReceiptDocument ReceiptRenderer::render(const QString& receipt, qint32 paperWidth, PrinterSlot slot) const {
  // The lines are composed for the paper already; a raw queue takes them as they are.
  if (m_settings.printer(slot).escPos) return escPosDocument(receipt, m_settings.printer(slot));
  ReceiptDocument document;
  layOut(receipt, paperWidth, slot, [&](Report& report) {
    document.file = openTemporaryFile(".pdf");
    document.title =
        report.title().isEmpty() ? QFileInfo(report.fileName()).completeBaseName() : report.title();
    writePdf(*document.file, report.preparedPages(), document.title);
    document.media = customMediaName(report.preparedPages());
  });
  return document;
}

}  // namespace impresso
