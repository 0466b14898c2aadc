#pragma once
// A thin service over the report engine: one instance serves one report. It loads a template,
// binds queries to it as named data sets, prepares it and prints, previews or exports it.
#include <QObject>
#include <QPointer>
#include <QString>

#include "reports/report.h"
#include "reports/report_export.h"

namespace impresso {

class TServiceReport {
 public:
  // Creates the PDF, JPEG and text export filters and the report, all owned by AOwner (which must
  // outlive the service) and freed by the service. Throws Error without an owner.
  explicit TServiceReport(QObject* AOwner);
  // Frees the filters, every data set adaptor bound to the report (never the queries) and the
  // report.
  virtual ~TServiceReport();
  TServiceReport(const TServiceReport&) = delete;
  TServiceReport& operator=(const TServiceReport&) = delete;

  // Loads the template DirReport (a missing file leaves the report empty), binds Qry as the data
  // set "dados" of the band "MasterData1" on the page "Page1", and prepares the report. Throws
  // Error when the template is missing, invalid, lacks those objects or cannot be prepared.
  void PrepareRel(TReportQuery* Qry, const QString& DirReport);
  // Binds Qry as a further data set (adaptor owned by AOwner, named "fast_" + the query's name)
  // and prepares the report; returns the data set's user name ("frxDBDataset" + its position
  // from 1). Name is not used.
  QString AddQuery(TReportQuery* Qry, const QString& Name, QObject* AOwner);
  // Prepares the report again, then previews it (Preview) or prints it on the printer set by
  // SetPrinter without a dialog. Never raises: true after a preview, even a failed one; for a
  // direct print, whether the print was accepted.
  bool Print(bool Preview) noexcept;
  // Export without any dialog, overwriting an existing file. GeraPdf and GeraTXT prepare the
  // report first; GeraJPEG writes the pages prepared last (one image for all pages).
  void GeraPdf(const QString& FileName);
  void GeraJPEG(const QString& FileName);
  void GeraTXT(const QString& FileName);
  // The printer for direct printing.
  void SetPrinter(const QString& PrinterName);
  // Sets the variable Name to the string Value (quoted for the engine); Clear removes every
  // variable first.
  void SetVariables(const QString& Name, const QString& Value, bool Clear);
  // Does nothing.
  void PrepareImage(const QString& Name, const QString& Img);

  // The report, for callers that set print options or change template objects directly.
  TReport* Report() const { return FReport; }
  // Replaces the report; the previous one is freed, the service frees the new one.
  void setReport(TReport* report);

  TPdfExport* pdfExport() const { return PDFFast; }
  TJpegExport* jpegExport() const { return JPEGFast; }
  TTextExport* txtExport() const { return TXTFast; }

 private:
  void releaseDataSets();

  QPointer<TPdfExport> PDFFast;
  QPointer<TJpegExport> JPEGFast;
  QPointer<TTextExport> TXTFast;
  QPointer<TReport> FReport;
};

}  // namespace impresso
