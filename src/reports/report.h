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

class ExportFilter;

// The report's list of data set entries. An entry refers to an adaptor or, once the adaptor is
// gone, to none.
class ReportDataSetList {
 public:
  int count() const { return static_cast<int>(m_entries.size()); }
  bool isEmpty() const { return m_entries.isEmpty(); }
  ReportDataSet* at(int index) const { return m_entries.at(index).data(); }
  void add(ReportDataSet* dataSet) { m_entries.append(QPointer<ReportDataSet>(dataSet)); }
  // Detaches the last entry from its adaptor and destroys the entry (the adaptor stays).
  void removeLast() { m_entries.removeLast(); }
  void clear() { m_entries.clear(); }

 private:
  QList<QPointer<ReportDataSet>> m_entries;
};

// Report variables: names (letter case ignored) bound to expressions.
class ReportVariables {
 public:
  void clear() { m_items.clear(); }
  void set(const QString& name, const QString& expression);
  bool contains(const QString& name) const { return indexOf(name) >= 0; }
  QString expression(const QString& name) const;
  int count() const { return static_cast<int>(m_items.size()); }
  QStringList names() const;

 private:
  qsizetype indexOf(const QString& name) const;
  QList<QPair<QString, QString>> m_items;
};

struct PrintOptions {
  QString printer;         // empty: the system's default printer
  bool showDialog = true;  // kept for templates; this engine never opens a print dialog
  int copies = 1;
};

class Report : public QObject {
  Q_OBJECT
 public:
  using PreviewHandler = std::function<void(Report&)>;

  explicit Report(QObject* owner = nullptr);
  ~Report() override;

  // --- template ---
  // Empties the template, the variables and the prepared pages (data sets stay bound).
  void clear();
  // Clears the report, then loads the file. A missing file raises Error when raiseIfMissing and
  // otherwise leaves the report cleared and returns false; an unreadable or invalid file raises.
  bool loadFromFile(const QString& fileName, bool raiseIfMissing = true);
  // Clears the report, then loads a template from XML text; raises Error when it is invalid.
  void loadFromXml(const QByteArray& xml, const QString& sourceName = QString());
  const QString& fileName() const { return m_fileName; }
  const QString& title() const { return m_title; }
  void setTitle(const QString& title) { m_title = title; }
  const std::vector<std::unique_ptr<ReportPage>>& pages() const { return m_pages; }
  ReportPage* addPage(std::unique_ptr<ReportPage> page);
  // A page or an object on a page by name, letter case ignored; nullptr when absent.
  ReportObject* findObject(const QString& name) const;

  // --- data ---
  ReportDataSetList& dataSets() { return m_dataSets; }
  const ReportDataSetList& dataSets() const { return m_dataSets; }
  // The enabled bound adaptor with that user name (letter case ignored), or nullptr.
  ReportDataSet* findDataSet(const QString& userName) const;
  ReportVariables& variables() { return m_variables; }
  // The value of an expression as memo text shows it; raises Error when it cannot be evaluated.
  QString evaluate(const QString& expression) const;

  // --- output ---
  // Lays the report out into pages. With clearLastReport the earlier pages are discarded first,
  // otherwise the new pages follow them. Raises Error (the pages are then those before the call,
  // or none with clearLastReport).
  void prepareReport(bool clearLastReport = true);
  const QVector<PreparedPage>& preparedPages() const { return m_prepared; }
  // Font by default; character cells lay out text without a font database (for text output).
  void setTextMeasure(TextMeasure measure) { m_textMeasure = measure; }
  // The layout for TextMeasure::Font, Qt's (layoutText): ReportService sets it, so that a report
  // measured otherwise links no Qt Gui.
  void setFontLayout(TextLayout layout) { m_fontLayout = layout; }
  // Prepares and shows the report through the preview handler (the program's windows set one:
  // ui/report_preview.h); raises Error when none is set.
  void showReport(bool clearLastReport = true);
  void setPreviewHandler(PreviewHandler handler) { m_previewHandler = std::move(handler); }
  // Runs an export filter over the prepared pages; raises Error when the file cannot be written.
  void exportTo(ExportFilter& filter);

  PrintOptions& printOptions() { return m_printOptions; }
  const PrintOptions& printOptions() const { return m_printOptions; }

 private:
  QString expand(const QString& text) const;
  QString evaluate(const QString& expression, int depth) const;
  ReportDataSet* bandDataSet(const DataBand& band) const;
  void preparePage(ReportPage& page, QVector<PreparedPage>& out) const;
  TextLayout textLayout() const;

  QString m_fileName;
  QString m_title;
  std::vector<std::unique_ptr<ReportPage>> m_pages;
  ReportDataSetList m_dataSets;
  ReportVariables m_variables;
  QVector<PreparedPage> m_prepared;
  PrintOptions m_printOptions;
  TextMeasure m_textMeasure = TextMeasure::Font;
  TextLayout m_fontLayout = nullptr;
  PreviewHandler m_previewHandler;
};

}  // namespace impresso
