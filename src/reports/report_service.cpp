#include "reports/report_service.h"

#include "common/error.h"

namespace impresso {

ReportService::ReportService(QObject* AOwner) {
  if (!AOwner) throw Error(QStringLiteral("Objeto pai não foi informado para a geração do relatório"));
  m_pdfExport = new PdfExport(AOwner);
  m_jpegExport = new JpegExport(AOwner);
  m_textExport = new TextExport(AOwner);
  m_report = new Report(AOwner);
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

void ReportService::prepare(ReportQuery* Qry, const QString& DirReport) {
  const bool found = m_report->loadFromFile(DirReport, false);
  releaseDataSets();

  auto* adaptor = new ReportDataSet(m_report->parent());
  adaptor->setUserName(QStringLiteral("dados"));
  adaptor->setEnabled(true);
  adaptor->setOpenDataSource(true);
  m_report->dataSets().add(adaptor);
  if (Qry) Qry->first();
  m_report->dataSets().at(0)->setQuery(Qry);

  ReportObject* object = m_report->findObject(QStringLiteral("Page1"));
  if (!object) {
    if (!found) throw Error(QStringLiteral("O modelo de relatório \"%1\" não foi encontrado").arg(DirReport));
    throw Error(QStringLiteral("O modelo de relatório \"%1\" não tem a página \"Page1\"").arg(DirReport));
  }
  auto* page = reportObjectCast<ReportPage>(object);
  if (!page)
    throw Error(QStringLiteral("Conversão inválida: \"%1\" no modelo \"%2\" não é uma página")
                    .arg(object->name(), DirReport));
  auto* band = reportObjectCast<DataBand>(page->findObject(QStringLiteral("MasterData1")));
  if (!band)
    throw Error(QStringLiteral("O modelo de relatório \"%1\" não tem a banda de dados \"MasterData1\" na página \"%2\"")
                    .arg(DirReport, page->name()));
  band->setDataSet(adaptor);
  m_report->prepareReport(true);
}

QString ReportService::addQuery(ReportQuery* Qry, const QString& Name, QObject* AOwner) {
  Q_UNUSED(Name);
  auto* adaptor = new ReportDataSet(AOwner);
  ReportDataSetList& list = m_report->dataSets();
  adaptor->setUserName(QStringLiteral("frxDBDataset") + QString::number(list.count() + 1));
  adaptor->setObjectName(QStringLiteral("fast_") + (Qry ? Qry->name() : QString()));
  adaptor->setEnabled(true);
  adaptor->setOpenDataSource(true);
  list.add(adaptor);
  if (Qry) Qry->first();
  list.at(list.count() - 1)->setQuery(Qry);
  m_report->prepareReport(true);
  return list.at(list.count() - 1)->userName();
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

void ReportService::exportPdf(const QString& FileName) {
  m_pdfExport->setFileName(FileName);
  m_report->prepareReport(true);
  m_pdfExport->setShowDialog(false);
  m_pdfExport->setShowProgress(false);
  m_pdfExport->setOverwritePrompt(false);
  m_report->exportTo(*m_pdfExport);
}

void ReportService::exportJpeg(const QString& FileName) {
  m_jpegExport->setFileName(FileName);
  m_jpegExport->setShowDialog(false);
  m_jpegExport->setSeparateFiles(false);
  m_report->exportTo(*m_jpegExport);
}

void ReportService::exportText(const QString& FileName) {
  m_textExport->setFileName(FileName);
  m_report->prepareReport(true);
  m_textExport->setShowDialog(false);
  m_textExport->setShowProgress(false);
  m_textExport->setOverwritePrompt(false);
  m_report->exportTo(*m_textExport);
}

void ReportService::setPrinter(const QString& PrinterName) { m_report->printOptions().printer = PrinterName; }

void ReportService::setVariable(const QString& Name, const QString& Value, bool Clear) {
  if (Clear) m_report->variables().clear();
  QString quoted = Value;
  quoted.replace(u'\'', QStringLiteral("''"));
  m_report->variables().set(Name, u'\'' + quoted + u'\'');
}

void ReportService::prepareImage(const QString& Name, const QString& Img) {
  Q_UNUSED(Name);
  Q_UNUSED(Img);
}

void ReportService::setReport(Report* report) {
  if (!report) throw Error(QStringLiteral("O relatório não foi informado"));
  if (report == m_report) return;
  delete m_report.data();
  m_report = report;
}

}  // namespace impresso
