#pragma once
// Export filters: write a report's prepared pages to a file without any dialog. With nothing
// prepared they write no file.
#include <QObject>
#include <QString>
#include <QVector>

#include "reports/report_layout.h"

class QIODevice;

namespace impresso {

// The pages as a PDF at the printers' resolution, written to an open device; throws Error when
// the device did not take every byte.
void writePdf(QIODevice& device, const QVector<PreparedPage>& pages, const QString& title);
// The first page's size as a CUPS custom media name ("Custom.80.00x120.50mm"), so that the spooler
// neither scales nor pads a roll-paper job.
QString customMediaName(const QVector<PreparedPage>& pages);

class ExportFilter : public QObject {
  Q_OBJECT
 public:
  explicit ExportFilter(QObject* owner = nullptr) : QObject(owner) {}

  const QString& fileName() const { return m_fileName; }
  void setFileName(const QString& name) { m_fileName = name; }
  // Kept for templates and callers; this engine never opens a dialog or a progress window.
  bool showDialog() const { return m_showDialog; }
  void setShowDialog(bool v) { m_showDialog = v; }
  bool showProgress() const { return m_showProgress; }
  void setShowProgress(bool v) { m_showProgress = v; }
  // With no one to ask, an existing file is then left alone and the export fails.
  bool overwritePrompt() const { return m_overwritePrompt; }
  void setOverwritePrompt(bool v) { m_overwritePrompt = v; }

  // Writes the pages to fileName(); raises Error when that fails.
  void exportPages(const QVector<PreparedPage>& pages, const QString& title);

 protected:
  virtual void write(const QVector<PreparedPage>& pages, const QString& title) = 0;

 private:
  QString m_fileName;
  bool m_showDialog = true;
  bool m_showProgress = true;
  bool m_overwritePrompt = false;
};

class PdfExport : public ExportFilter {
  Q_OBJECT
 public:
  using ExportFilter::ExportFilter;

 protected:
  void write(const QVector<PreparedPage>& pages, const QString& title) override;
};

// UTF-8 text: the pages' text without markup, with the source's line breaks.
class TextExport : public ExportFilter {
  Q_OBJECT
 public:
  using ExportFilter::ExportFilter;

 protected:
  void write(const QVector<PreparedPage>& pages, const QString& title) override;
};

}  // namespace impresso
