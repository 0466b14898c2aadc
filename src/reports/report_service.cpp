/*
 * Runs one report for one caller. The constructor creates the export filters and the report under
 * owner and installs layoutText for memo text. bind loads a template, frees the adaptors bound
 * before and hands the query to bindTemplateData. prepare and both exports prepare the report
 * again before use.
 */
#include "reports/report_service.h"

#include "common/error.h"
#include "reports/report_binding.h"

namespace impresso {

ReportService::ReportService(QObject* owner) {
  if (!owner) throw Error(QStringLiteral("Objeto pai não foi informado para a geração do relatório"));
  m_pdfExport = new PdfExport(owner);
  m_textExport = new TextExport(owner);
  m_report = new Report(owner);
  m_report->setFontLayout(layoutText);
  m_report->clear();
  releaseDataSets();
}

ReportService::~ReportService() {
  // The service deletes these objects itself. The QPointers turn null when an object is deleted,
  // so a report the owner already freed is skipped below.
  delete m_pdfExport.data();
  delete m_textExport.data();
  if (m_report) {
    releaseDataSets();
    m_report->clear();
    delete m_report.data();
  }
  m_pdfExport = nullptr;
  m_textExport = nullptr;
  m_report = nullptr;
}

void ReportService::releaseDataSets() {
  ReportDataSetList& list = m_report->dataSets();
  const int n = list.count();
  for (int i = 0; i < n; ++i) {
    // Deletes the last entry and then removes it, once per entry counted at the start. clear drops
    // anything left.
    if (!list.isEmpty()) delete list.at(list.count() - 1);  // the entry then refers to none
    if (!list.isEmpty()) list.removeLast();
  }
  list.clear();
}

void ReportService::prepare(ReportQuery* query, const QString& templateFile) {
  bind(query, templateFile);
  m_report->prepareReport(true);
}

void ReportService::bind(ReportQuery* query, const QString& templateFile) {
  const bool found = m_report->loadFromFile(templateFile, false);
  releaseDataSets();

  bindTemplateData(*m_report, query, templateFile, found);
}

void ReportService::preview() { m_report->showReport(true); }

void ReportService::exportPdf(const QString& fileName) {
  m_pdfExport->setFileName(fileName);
  m_report->prepareReport(true);
  m_pdfExport->setShowDialog(false);
  m_pdfExport->setShowProgress(false);
  m_pdfExport->setOverwritePrompt(false);
  m_report->exportTo(*m_pdfExport);
}

void ReportService::exportText(const QString& fileName) {
  m_textExport->setFileName(fileName);
  m_report->prepareReport(true);
  m_textExport->setShowDialog(false);
  m_textExport->setShowProgress(false);
  m_textExport->setOverwritePrompt(false);
  m_report->exportTo(*m_textExport);
}

}  // namespace impresso
