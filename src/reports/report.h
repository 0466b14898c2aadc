#pragma once
// The report engine: a template (pages, data bands, memos) loaded from our own XML format, the
// data sets bound to it, report variables, preparation into laid-out pages, and output to a
// printer, the preview window or an export filter.
//
// Template format ("comprovante.fr3" and others), UTF-8 XML:
//   <Report title="...">
//     <PrintOptions printer="" copies="1"/>                       (optional)
//     <Variables><Variable name="..." expression="'text'"/></Variables>  (optional)
//     <Page name="Page1" paperWidth="80" paperHeight="auto" leftMargin="0" topMargin="0"
//           rightMargin="0" bottomMargin="0">                    (millimetres; "auto": roll paper)
//       <DataBand name="MasterData1" left="0" top="0" width="302" height="18" dataSet="dados">
//         <Memo name="Memo1" left="0" top="0" width="272" height="18" fontFamily="DejaVu Sans Mono"
//               fontSize="8" stretch="true" markup="bold">[dados."comprovante"]</Memo>
//       </DataBand>
//     </Page>
//   </Report>
// Band and memo sizes are object units of 1/96 inch. In memo text, [ds."field"] is a field of an
// enabled data set, [Name] a report variable, ['text'] a string; values are inserted as they are,
// never read as expressions themselves.
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVector>
#include <functional>
#include <memory>
#include <vector>

#include "reports/report_data.h"
#include "reports/report_layout.h"
#include "reports/report_objects.h"

namespace impresso {

class TExportFilter;

// The report's list of data set entries. An entry refers to an adaptor or, once the adaptor is
// gone, to none.
class TReportDataSetList {
 public:
  int count() const { return static_cast<int>(entries_.size()); }
  bool isEmpty() const { return entries_.isEmpty(); }
  TReportDataSet* at(int index) const { return entries_.at(index).data(); }
  void add(TReportDataSet* dataSet) { entries_.append(QPointer<TReportDataSet>(dataSet)); }
  // Detaches the last entry from its adaptor and destroys the entry (the adaptor stays).
  void removeLast() { entries_.removeLast(); }
  void clear() { entries_.clear(); }

 private:
  QList<QPointer<TReportDataSet>> entries_;
};

// Report variables: names (letter case ignored) bound to expressions.
class TReportVariables {
 public:
  void clear() { items_.clear(); }
  void set(const QString& name, const QString& expression);
  bool contains(const QString& name) const { return indexOf(name) >= 0; }
  QString expression(const QString& name) const;
  int count() const { return static_cast<int>(items_.size()); }
  QStringList names() const;

 private:
  qsizetype indexOf(const QString& name) const;
  QList<QPair<QString, QString>> items_;
};

struct TPrintOptions {
  QString printer;  // empty: the system's default printer
  bool showDialog = true;  // kept for templates; this engine never opens a print dialog
  int copies = 1;
};

class TReport : public QObject {
  Q_OBJECT
 public:
  using PreviewHandler = std::function<void(TReport&)>;

  explicit TReport(QObject* owner = nullptr);
  ~TReport() override;

  // --- template ---
  // Empties the template, the variables and the prepared pages (data sets stay bound).
  void clear();
  // Clears the report, then loads the file. A missing file raises Error when raiseIfMissing and
  // otherwise leaves the report cleared and returns false; an unreadable or invalid file raises.
  bool loadFromFile(const QString& fileName, bool raiseIfMissing = true);
  // Clears the report, then loads a template from XML text; raises Error when it is invalid.
  void loadFromXml(const QByteArray& xml, const QString& sourceName = QString());
  const QString& fileName() const { return fileName_; }
  const QString& title() const { return title_; }
  void setTitle(const QString& title) { title_ = title; }
  const std::vector<std::unique_ptr<TReportPage>>& pages() const { return pages_; }
  TReportPage* addPage(std::unique_ptr<TReportPage> page);
  // A page or an object on a page by name, letter case ignored; nullptr when absent.
  TReportObject* findObject(const QString& name) const;

  // --- data ---
  TReportDataSetList& dataSets() { return dataSets_; }
  const TReportDataSetList& dataSets() const { return dataSets_; }
  // The enabled bound adaptor with that user name (letter case ignored), or nullptr.
  TReportDataSet* findDataSet(const QString& userName) const;
  TReportVariables& variables() { return variables_; }
  // The value of an expression as memo text shows it; raises Error when it cannot be evaluated.
  QString evaluate(const QString& expression) const;

  // --- output ---
  // Lays the report out into pages. With clearLastReport the earlier pages are discarded first,
  // otherwise the new pages follow them. Raises Error (the pages are then those before the call,
  // or none with clearLastReport).
  void prepareReport(bool clearLastReport = true);
  const QVector<TPreparedPage>& preparedPages() const { return prepared_; }
  // Prepares and shows the report through the preview handler (by default a preview window on
  // the UI thread; the caller waits until it closes).
  void showReport(bool clearLastReport = true);
  void setPreviewHandler(PreviewHandler handler) { previewHandler_ = std::move(handler); }
  // Prints the prepared pages on printOptions().printer without a dialog. False, with the reason
  // in lastPrintError(), when nothing was prepared, the printer is not installed or the spooler
  // refused the job.
  bool print();
  const QString& lastPrintError() const { return lastPrintError_; }
  // Runs an export filter over the prepared pages; raises Error when the file cannot be written.
  void exportTo(TExportFilter& filter);

  TPrintOptions& printOptions() { return printOptions_; }
  const TPrintOptions& printOptions() const { return printOptions_; }
  bool showProgress() const { return showProgress_; }
  void setShowProgress(bool v) { showProgress_ = v; }

 private:
  QString expand(const QString& text) const;
  QString evaluate(const QString& expression, int depth) const;
  TReportDataSet* bandDataSet(const TDataBand& band) const;
  void preparePage(TReportPage& page, QVector<TPreparedPage>& out) const;

  QString fileName_;
  QString title_;
  std::vector<std::unique_ptr<TReportPage>> pages_;
  TReportDataSetList dataSets_;
  TReportVariables variables_;
  QVector<TPreparedPage> prepared_;
  TPrintOptions printOptions_;
  bool showProgress_ = true;
  PreviewHandler previewHandler_;
  QString lastPrintError_;
};

}  // namespace impresso
