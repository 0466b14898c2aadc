/*
 * Runs one report from a template and queries. The constructor creates PDF, JPEG and text exports
 * and the report under AOwner. PrepareRel loads the template, frees earlier adaptors and binds one
 * query as the data set "dados" of band MasterData1 on page Page1. AddQuery appends more data
 * sets. Print and the Gera methods produce output. The report's data set list is the shared state
 * that releaseDataSets empties and the destructor frees.
 */
#include "reports/service_report.h"

#include "common/error.h"

namespace impresso {

TServiceReport::TServiceReport(QObject* AOwner) {
  if (!AOwner) throw Error(QStringLiteral("Objeto pai não foi informado para a geração do relatório"));
  PDFFast = new TPdfExport(AOwner);
  JPEGFast = new TJpegExport(AOwner);
  TXTFast = new TTextExport(AOwner);
  FReport = new TReport(AOwner);
  FReport->clear();
  releaseDataSets();
}

TServiceReport::~TServiceReport() {
  delete PDFFast.data();
  delete JPEGFast.data();
  delete TXTFast.data();
  if (FReport) {
    releaseDataSets();
    FReport->clear();
    delete FReport.data();
  }
  PDFFast = nullptr;
  JPEGFast = nullptr;
  TXTFast = nullptr;
  FReport = nullptr;
}

void TServiceReport::releaseDataSets() {
  TReportDataSetList& list = FReport->dataSets();
  const int n = list.count();
  for (int i = 0; i < n; ++i) {
    if (!list.isEmpty()) delete list.at(list.count() - 1);  // the entry then refers to none
    if (!list.isEmpty()) list.removeLast();
  }
  list.clear();
}

void TServiceReport::PrepareRel(TReportQuery* Qry, const QString& DirReport) {
  const bool found = FReport->loadFromFile(DirReport, false);
  releaseDataSets();

  // The adaptor's parent is the report's parent. releaseDataSets deletes it as well.
  auto* adaptor = new TReportDataSet(FReport->parent());
  adaptor->setUserName(QStringLiteral("dados"));
  adaptor->setEnabled(true);
  adaptor->setOpenDataSource(true);
  FReport->dataSets().add(adaptor);
  // The query is moved to its first row before it is bound. A null query binds none.
  if (Qry) Qry->first();
  FReport->dataSets().at(0)->setQuery(Qry);

  TReportObject* object = FReport->findObject(QStringLiteral("Page1"));
  // A missing file leaves the report empty, so Page1 is not found. That case reports the missing
  // file, and a loaded file without Page1 gets its own message.
  if (!object) {
    if (!found) throw Error(QStringLiteral("O modelo de relatório \"%1\" não foi encontrado").arg(DirReport));
    throw Error(QStringLiteral("O modelo de relatório \"%1\" não tem a página \"Page1\"").arg(DirReport));
  }
  auto* page = reportObjectCast<TReportPage>(object);
  if (!page)
    throw Error(QStringLiteral("Conversão inválida: \"%1\" no modelo \"%2\" não é uma página")
                    .arg(object->name(), DirReport));
  // MasterData1 is searched only under Page1 and must be a data band.
  auto* band = reportObjectCast<TDataBand>(page->findObject(QStringLiteral("MasterData1")));
  if (!band)
    throw Error(QStringLiteral("O modelo de relatório \"%1\" não tem a banda de dados \"MasterData1\" na página \"%2\"")
                    .arg(DirReport, page->name()));
  band->setDataSet(adaptor);
  FReport->prepareReport(true);
}

QString TServiceReport::AddQuery(TReportQuery* Qry, const QString& Name, QObject* AOwner) {
  Q_UNUSED(Name);
  auto* adaptor = new TReportDataSet(AOwner);
  TReportDataSetList& list = FReport->dataSets();
  // The user name is numbered by list size after adding: with two data sets present, the new one
  // ends in 3. Name is not used.
  adaptor->setUserName(QStringLiteral("frxDBDataset") + QString::number(list.count() + 1));
  adaptor->setObjectName(QStringLiteral("fast_") + (Qry ? Qry->name() : QString()));
  adaptor->setEnabled(true);
  adaptor->setOpenDataSource(true);
  list.add(adaptor);
  if (Qry) Qry->first();
  list.at(list.count() - 1)->setQuery(Qry);
  FReport->prepareReport(true);
  // Returns the user name the new adaptor was given.
  return list.at(list.count() - 1)->userName();
}

bool TServiceReport::Print(bool Preview) noexcept {
  bool result = true;
  try {
    // If preparing fails, every data set is closed and reopened, and output goes on. A throw while
    // reopening reaches the outer catch.
    try {
      FReport->prepareReport(true);
    } catch (...) {
      TReportDataSetList& list = FReport->dataSets();
      for (int i = 0; i < list.count(); ++i) {
        if (TReportDataSet* ds = list.at(i)) {
          ds->close();
          ds->open();
        }
      }
    }
    if (Preview) {
      FReport->showReport(true);
    } else {
      FReport->printOptions().showDialog = false;
      FReport->setShowProgress(false);
      // result stays false while print runs, so an exception from it leaves false.
      result = false;
      result = FReport->print();
    }
  } catch (...) {
    // A data set that cannot be reopened leaves nothing printed.
    if (!Preview) result = false;
  }
  return result;
}

void TServiceReport::GeraPdf(const QString& FileName) {
  PDFFast->setFileName(FileName);
  FReport->prepareReport(true);
  PDFFast->setShowDialog(false);
  PDFFast->setShowProgress(false);
  PDFFast->setOverwritePrompt(false);
  FReport->exportTo(*PDFFast);
}

// Unlike the PDF and text exports, this one does not call prepareReport first. separateFiles is
// off, so all pages go to one file.
void TServiceReport::GeraJPEG(const QString& FileName) {
  JPEGFast->setFileName(FileName);
  JPEGFast->setShowDialog(false);
  JPEGFast->setSeparateFiles(false);
  FReport->exportTo(*JPEGFast);
}

void TServiceReport::GeraTXT(const QString& FileName) {
  TXTFast->setFileName(FileName);
  FReport->prepareReport(true);
  TXTFast->setShowDialog(false);
  TXTFast->setShowProgress(false);
  TXTFast->setOverwritePrompt(false);
  FReport->exportTo(*TXTFast);
}

void TServiceReport::SetPrinter(const QString& PrinterName) { FReport->printOptions().printer = PrinterName; }

void TServiceReport::SetVariables(const QString& Name, const QString& Value, bool Clear) {
  if (Clear) FReport->variables().clear();
  QString quoted = Value;
  // The value becomes a single-quoted literal with inner quotes doubled: it's becomes 'it''s'.
  quoted.replace(u'\'', QStringLiteral("''"));
  FReport->variables().set(Name, u'\'' + quoted + u'\'');
}

void TServiceReport::PrepareImage(const QString& Name, const QString& Img) {
  Q_UNUSED(Name);
  Q_UNUSED(Img);
}

void TServiceReport::setReport(TReport* report) {
  if (!report) throw Error(QStringLiteral("O relatório não foi informado"));
  // Setting the same report again does nothing. Otherwise the current report is deleted, and the
  // destructor will free the new one.
  if (report == FReport) return;
  delete FReport.data();
  FReport = report;
}

}  // namespace impresso
