#pragma once
// The receipt print job: one receipt text previewed, or laid out for printing, on one printer slot
// through the template "comprovante.fr3" of the working directory.
#include <QString>
#include <QTemporaryFile>
#include <functional>
#include <memory>

#include "settings/print_settings.h"

namespace impresso {

class Report;
class ReportService;

// Asterisk pairs to bold markup: from the left, each asterisk, the text up to the next one and
// that one become "<b>" + text + "</b>"; an asterisk with no partner after it stays in the text.
// Linear in the text's length.
QString asteriskToBold(const QString& text);

// A receipt laid out for one printer slot, as a PDF file to be submitted once per copy.
struct ReceiptDocument {
  std::shared_ptr<QTemporaryFile> pdf;  // removed when the last holder lets go
  QString media;                        // the page size for the spooler
  QString title;                        // the document's title
};

class PrintJob {
 public:
  // The receipt statement: the converted text in, the "comprovante" column of its one row out.
  using ReceiptStatement = std::function<QString(const QString& text)>;
  // Shows a prepared report in a preview window and returns when it is closed. It is called on
  // the job's thread; it must hand the window to the UI thread (the default does so and waits).
  using PreviewHandler = std::function<void(ReportService& service)>;

  static constexpr const char* kTemplateFile = "comprovante.fr3";

  // The settings are read at every call; the record must outlive the job.
  PrintJob(const PrintSettings& settings, ReceiptStatement receiptStatement, PreviewHandler preview = {});

  // Shows the receipt in the preview window as many times as the slot's copies say (none for 0
  // or less), with the slot's left margin and, for paper width 58, the page narrowed to 58 mm.
  // Throws Error when the statement fails or the template or one of its objects is missing; a
  // failed preview is not an error.
  void preview(const QString& receipt, qint32 paperWidth, PrinterSlot slot) const;

  // The template, "comprovante.fr3" of the working directory unless set.
  void setTemplateFile(const QString& file) { m_templateFile = file; }
  // Empty: the preview window on the UI thread.
  void setPreviewHandler(PreviewHandler preview) { m_preview = std::move(preview); }

  // The receipt laid out once as the slot's printer gets it (margin and paper as for preview),
  // written to a temporary PDF. Throws Error as preview() does, or when the file cannot be
  // written whole.
  ReceiptDocument render(const QString& receipt, qint32 paperWidth, PrinterSlot slot) const;
  // The same layout, prepared and handed to use (for other outputs than the printer's PDF).
  void layOut(const QString& receipt, qint32 paperWidth, PrinterSlot slot,
              const std::function<void(Report&)>& use) const;

 private:
  // Runs use on the receipt's report, bound to the template and fitted to the slot, not yet
  // prepared.
  void withReport(const QString& receipt, qint32 paperWidth, PrinterSlot slot,
                  const std::function<void(ReportService&)>& use) const;

  const PrintSettings& m_settings;
  QString m_templateFile = QString::fromLatin1(kTemplateFile);
  ReceiptStatement m_receiptStatement;
  PreviewHandler m_preview;
};

}  // namespace impresso
