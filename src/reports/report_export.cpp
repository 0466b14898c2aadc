/*
 * Writes prepared pages to files without dialogs. exportPages checks the file name, returns
 * without writing when there are no pages, refuses an existing file when overwritePrompt is set,
 * and only then calls the subclass's write. The PDF and text writers both go through WholeFile and
 * commit after all output is written. writePdf renders with QPdfWriter at 1200 dpi through
 * paintPages.
 */
#include "reports/report_export.h"

#include <QDir>
#include <QFileDevice>
#include <QFileInfo>
#include <QPdfWriter>

#include "common/error.h"
#include "common/whole_file.h"
#include "reports/report.h"

namespace impresso {
void ExportFilter::exportPages(const QVector<PreparedPage>& pages, const QString& title) {
  if (m_fileName.isEmpty()) throw Error(QStringLiteral("O nome do arquivo de exportação não foi informado"));
  if (pages.isEmpty()) return;
  // The existence check comes after the empty-pages return, so an empty export never fails on an
  // existing file.
  if (m_overwritePrompt && QFileInfo::exists(m_fileName))
    throw Error(QStringLiteral("O arquivo \"%1\" já existe").arg(m_fileName));
  write(pages, title);
}

void writePdf(QIODevice& device, const QVector<PreparedPage>& pages, const QString& title) {
  {
    // The writer is scoped so its destruction finishes the PDF before the flush check below.
    QPdfWriter writer(&device);
    writer.setResolution(1200);
    writer.setTitle(title);
    writer.setCreator(QStringLiteral("Impresso"));
    paintPages(writer, pages);
  }
  // QPdfWriter does not report a short write itself.
  if (auto* file = qobject_cast<QFileDevice*>(&device);
      file && (!file->flush() || file->error() != QFileDevice::NoError))
    throw Error(QStringLiteral("Não foi possível gravar o PDF \"%1\": %2")
                    .arg(file->fileName(), file->errorString()));
}

// Only the first page counts: 80 by 120.5 mm gives Custom.80.00x120.50mm; no pages give an empty
// name.
QString customMediaName(const QVector<PreparedPage>& pages) {
  if (pages.isEmpty()) return {};
  const auto mm = [](double v) { return QString::number(v, 'f', 2); };
  return QStringLiteral("Custom.%1x%2mm").arg(mm(pages.first().widthMm), mm(pages.first().heightMm));
}

void Report::exportTo(ExportFilter& filter) { filter.exportPages(m_prepared, m_title); }

void PdfExport::write(const QVector<PreparedPage>& pages, const QString& title) {
  WholeFile out(fileName());
  writePdf(out, pages, title);
  // Reached only when writePdf did not throw, so a failed write is never committed.
  out.commit();
}

void TextExport::write(const QVector<PreparedPage>& pages, const QString&) {
  WholeFile out(fileName());
  out.write(pagesText(pages).toUtf8());
  out.commit();
}

}  // namespace impresso

// Here rather than with the other meta-objects: a program that never exports links no Qt Gui.
#include "moc_report_export.cpp"
