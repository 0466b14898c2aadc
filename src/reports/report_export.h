#pragma once
// Export filters: write a report's prepared pages to a file without any dialog. With nothing
// prepared they write no file.
#include <QObject>
#include <QString>
#include <QVector>

#include "reports/report_layout.h"

namespace impresso {

class TExportFilter : public QObject {
  Q_OBJECT
 public:
  explicit TExportFilter(QObject* owner = nullptr) : QObject(owner) {}

  const QString& fileName() const { return fileName_; }
  void setFileName(const QString& name) { fileName_ = name; }
  // Kept for templates and callers; this engine never opens a dialog or a progress window.
  bool showDialog() const { return showDialog_; }
  void setShowDialog(bool v) { showDialog_ = v; }
  bool showProgress() const { return showProgress_; }
  void setShowProgress(bool v) { showProgress_ = v; }
  // With no one to ask, an existing file is then left alone and the export fails.
  bool overwritePrompt() const { return overwritePrompt_; }
  void setOverwritePrompt(bool v) { overwritePrompt_ = v; }

  // Writes the pages to fileName(); raises Error when that fails.
  void exportPages(const QVector<TPreparedPage>& pages, const QString& title);

 protected:
  virtual void write(const QVector<TPreparedPage>& pages, const QString& title) = 0;

 private:
  QString fileName_;
  bool showDialog_ = true;
  bool showProgress_ = true;
  bool overwritePrompt_ = false;
};

class TPdfExport : public TExportFilter {
  Q_OBJECT
 public:
  using TExportFilter::TExportFilter;

 protected:
  void write(const QVector<TPreparedPage>& pages, const QString& title) override;
};

// JPEG at resolution() dots per inch: one image holding every page, one below the other, or with
// separateFiles one file per page (the second page in "name.2.jpg" and so on).
class TJpegExport : public TExportFilter {
  Q_OBJECT
 public:
  using TExportFilter::TExportFilter;
  bool separateFiles() const { return separateFiles_; }
  void setSeparateFiles(bool v) { separateFiles_ = v; }
  double resolution() const { return resolution_; }
  void setResolution(double dpi) { resolution_ = dpi; }
  int quality() const { return quality_; }
  void setQuality(int q) { quality_ = q; }

 protected:
  void write(const QVector<TPreparedPage>& pages, const QString& title) override;

 private:
  bool separateFiles_ = true;
  double resolution_ = 203;  // thermal printers print 8 dots per millimetre
  int quality_ = 90;
};

// UTF-8 text: the pages' text without markup, with the source's line breaks.
class TTextExport : public TExportFilter {
  Q_OBJECT
 public:
  using TExportFilter::TExportFilter;

 protected:
  void write(const QVector<TPreparedPage>& pages, const QString& title) override;
};

}  // namespace impresso
