#include "service/receipt_renderer.h"

#include <QDir>
#include <QFileInfo>
#include <QObject>
#include <memory>

#include "common/error.h"
#include "receipt/escpos_encoder.h"
#include "reports/report_export.h"
#include "reports/report_service.h"
#include "service/receipt_layout.h"
#include "settings/print_settings.h"

namespace impresso {
namespace {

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
  fitReceiptTemplate(*service.report(), m_templateFile, m_settings.printer(slot), paperWidth);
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
