// Direct printing: the prepared pages go to a temporary PDF, which is handed to CUPS as one job
// per copy, so that a refused job or an unknown printer is seen at once. Kept apart from the rest
// of the engine so that a program that only exports links no spooler.
#include <QDir>
#include <QFileInfo>
#include <QTemporaryFile>
#include <algorithm>

#include "common/error.h"
#include "printing/cups_jobs.h"
#include "reports/report.h"
#include "reports/report_export.h"
#include "reports/report_service.h"

namespace impresso {

bool Report::print() {
  m_lastPrintError.clear();
  try {
    if (m_prepared.isEmpty()) {
      m_lastPrintError = QStringLiteral("não há páginas preparadas para imprimir");
      return false;
    }
    const CupsJobs cups;
    QString printer = m_printOptions.printer;
    if (printer.isEmpty()) printer = cups.defaultPrinter();
    if (printer.isEmpty()) {
      m_lastPrintError = QStringLiteral("nenhuma impressora padrão está configurada");
      return false;
    }
    QString title = m_title;
    if (title.isEmpty()) title = QFileInfo(m_fileName).completeBaseName();
    if (title.isEmpty()) title = QStringLiteral("Relatorio");

    QTemporaryFile pdf(QDir(QDir::tempPath()).filePath(QStringLiteral("impresso-XXXXXX.pdf")));
    if (!pdf.open()) throw Error(QStringLiteral("Não foi possível criar o arquivo temporário de impressão"));
    writePdf(pdf, m_prepared, title);
    const QString media = customMediaName(m_prepared);
    for (int copy = 0; copy < std::max(1, m_printOptions.copies); ++copy)
      cups.submitFile(printer, pdf.fileName(), title, DocumentFormat::Pdf, media);
    return true;
  } catch (const std::exception& e) {
    m_lastPrintError = errorText(e);
    return false;
  }
}

bool ReportService::print(bool preview) noexcept {
  bool result = true;
  try {
    try {
      m_report->prepareReport(true);
    } catch (...) {
      ReportDataSetList& list = m_report->dataSets();
      for (int i = 0; i < list.count(); ++i) {
        if (ReportDataSet* ds = list.at(i)) {
          ds->close();
          ds->open();
        }
      }
    }
    if (preview) {
      m_report->showReport(true);
    } else {
      m_report->printOptions().showDialog = false;
      m_report->setShowProgress(false);
      result = false;
      result = m_report->print();
    }
  } catch (...) {
    // A data set that cannot be reopened leaves nothing printed.
    if (!preview) result = false;
  }
  return result;
}

}  // namespace impresso
