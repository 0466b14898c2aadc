#pragma once
// A thin service over the report engine: one instance serves one report. It loads a template,
// binds a query to it as the data set "dados", prepares it and previews or exports it.
#include <QObject>
#include <QPointer>
#include <QString>

#include "reports/report.h"
#include "reports/report_export.h"

namespace impresso {

class ReportService {
 public:
  // Creates the PDF and text export filters and the report, all owned by owner (which must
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
  // Prepares the report again and shows it through the report's preview handler. Raises Error
  // when it cannot be prepared or shown, so that a receipt nobody saw is never taken as seen.
  void preview();
  // Export without any dialog, overwriting an existing file; the report is prepared first.
  void exportPdf(const QString& fileName);
  void exportText(const QString& fileName);

  // The report, for callers that set print options or change template objects directly.
  Report* report() const { return m_report; }
  PdfExport* pdfExport() const { return m_pdfExport; }
  TextExport* textExport() const { return m_textExport; }

 private:
  void releaseDataSets();

  QPointer<PdfExport> m_pdfExport;
  QPointer<TextExport> m_textExport;
  QPointer<Report> m_report;
};

}  // namespace impresso
