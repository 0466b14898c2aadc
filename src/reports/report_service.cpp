#include "reports/report_service.h"

#include "common/error.h"
#include "reports/report_binding.h"

namespace impresso {

ReportService::ReportService(QObject* owner) {
  if (!owner) throw Error(QStringLiteral("Objeto pai não foi informado para a geração do relatório"));
  m_pdfExport = new PdfExport(owner);
  m_jpegExport = new JpegExport(owner);
  m_textExport = new TextExport(owner);
  m_report = new Report(owner);
  m_report->setFontLayout(layoutText);
  m_report->clear();
  releaseDataSets();
}

ReportService::~ReportService() {
  delete m_pdfExport.data();
  delete m_jpegExport.data();
  delete m_textExport.data();
  if (m_report) {
    releaseDataSets();
    m_report->clear();
    delete m_report.data();
  }
  m_pdfExport = nullptr;
  m_jpegExport = nullptr;
  m_textExport = nullptr;
  m_report = nullptr;
}

void ReportService::releaseDataSets() {
  ReportDataSetList& list = m_report->dataSets();
  const int n = list.count();
  for (int i = 0; i < n; ++i) {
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

QString ReportService::addQuery(ReportQuery* query, const QString& name, QObject* owner) {
  Q_UNUSED(name);
  auto* adaptor = new ReportDataSet(owner);
  ReportDataSetList& list = m_report->dataSets();
  adaptor->setUserName(QStringLiteral("frxDBDataset") + QString::number(list.count() + 1));
  adaptor->setObjectName(QStringLiteral("fast_") + (query ? query->name() : QString()));
  adaptor->setEnabled(true);
  adaptor->setOpenDataSource(true);
  list.add(adaptor);
  if (query) query->first();
  list.at(list.count() - 1)->setQuery(query);
  m_report->prepareReport(true);
  return list.at(list.count() - 1)->userName();
}

void ReportService::exportPdf(const QString& fileName) {
  m_pdfExport->setFileName(fileName);
  m_report->prepareReport(true);
  m_pdfExport->setShowDialog(false);
  m_pdfExport->setShowProgress(false);
  m_pdfExport->setOverwritePrompt(false);
  m_report->exportTo(*m_pdfExport);
}

void ReportService::exportJpeg(const QString& fileName) {
  m_jpegExport->setFileName(fileName);
  m_jpegExport->setShowDialog(false);
  m_jpegExport->setSeparateFiles(false);
  m_report->exportTo(*m_jpegExport);
}

void ReportService::exportText(const QString& fileName) {
  m_textExport->setFileName(fileName);
  m_report->prepareReport(true);
  m_textExport->setShowDialog(false);
  m_textExport->setShowProgress(false);
  m_textExport->setOverwritePrompt(false);
  m_report->exportTo(*m_textExport);
}

void ReportService::setPrinter(const QString& printer) { m_report->printOptions().printer = printer; }

void ReportService::setVariable(const QString& name, const QString& value, bool clearFirst) {
  if (clearFirst) m_report->variables().clear();
  QString quoted = value;
  quoted.replace(u'\'', QStringLiteral("''"));
  m_report->variables().set(name, u'\'' + quoted + u'\'');
}

void ReportService::prepareImage(const QString& name, const QString& image) {
  Q_UNUSED(name);
  Q_UNUSED(image);
}

void ReportService::setReport(Report* report) {
  if (!report) throw Error(QStringLiteral("O relatório não foi informado"));
  if (report == m_report) return;
  delete m_report.data();
  m_report = report;
}

}  // namespace impresso
