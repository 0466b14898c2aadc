#pragma once
// A thin service over the report engine: one instance serves one report. It loads a template,
// binds queries to it as named data sets, prepares it and prints, previews or exports it.
#include <QObject>
#include <QPointer>
#include <QString>

#include "reports/report.h"
#include "reports/report_export.h"

namespace impresso {

class ReportService {
 public:
  // Creates the PDF, JPEG and text export filters and the report, all owned by owner (which must
  // outlive the service) and freed by the service. Throws Error without an owner.
  explicit ReportService(QObject* owner);
  // Frees the filters, every data set adaptor bound to the report (never the queries) and the
  // report.
  virtual ~ReportService();
  ReportService(const ReportService&) = delete;
  ReportService& operator=(const ReportService&) = delete;

  // Loads the template file (a missing file leaves the report empty), binds query as the data set
  // "dados" of the band "MasterData1" on the page "Page1", and prepares the report. Throws Error
  // when the template is missing, invalid, lacks those objects or cannot be prepared.
  void prepare(ReportQuery* query, const QString& templateFile);
  // The same without preparing, for callers that change template objects first.
  void bind(ReportQuery* query, const QString& templateFile);
  // Binds query as a further data set (adaptor owned by owner, named "fast_" + the query's name)
  // and prepares the report; returns the data set's user name ("frxDBDataset" + its position
  // from 1). The name is not used.
  QString addQuery(ReportQuery* query, const QString& name, QObject* owner);
  // Prepares the report again, then previews it (preview) or prints it on the printer set by
  // setPrinter without a dialog. Never raises: true after a preview, even a failed one; for a
  // direct print, whether the print was accepted.
  bool print(bool preview) noexcept;
  // Export without any dialog, overwriting an existing file. exportPdf and exportText prepare the
  // report first; exportJpeg writes the pages prepared last (one image for all pages).
  void exportPdf(const QString& fileName);
  void exportJpeg(const QString& fileName);
  void exportText(const QString& fileName);
  // The printer for direct printing.
  void setPrinter(const QString& printer);
  // Sets the variable name to the string value (quoted for the engine); clearFirst removes every
  // variable before.
  void setVariable(const QString& name, const QString& value, bool clearFirst);
  // Does nothing.
  void prepareImage(const QString& name, const QString& image);

  // The report, for callers that set print options or change template objects directly.
  Report* report() const { return m_report; }
  // Replaces the report; the previous one is freed, the service frees the new one.
  void setReport(Report* report);

  PdfExport* pdfExport() const { return m_pdfExport; }
  JpegExport* jpegExport() const { return m_jpegExport; }
  TextExport* textExport() const { return m_textExport; }

 private:
  void releaseDataSets();

  QPointer<PdfExport> m_pdfExport;
  QPointer<JpegExport> m_jpegExport;
  QPointer<TextExport> m_textExport;
  QPointer<Report> m_report;
};

}  // namespace impresso
