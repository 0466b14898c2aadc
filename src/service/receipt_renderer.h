#pragma once
// Renders a receipt: one receipt text previewed, or laid out for printing, on one printer slot
// through the template "comprovante.fr3" of the working directory. The text is used as given: the
// caller has run it through the receipt statement where the store does so.
#include <QString>
#include <QTemporaryFile>
#include <functional>
#include <memory>

#include "common/bold_markup.h"
#include "platform/store_folder.h"
#include "printing/cups_jobs.h"
#include "reports/report_layout.h"
#include "settings/print_settings.h"

namespace impresso {

class Report;
class ReportService;

// A receipt made for one printer slot, as a file to be submitted once per copy.
struct ReceiptDocument {
  std::shared_ptr<QTemporaryFile> file;         // removed when the last holder lets go
  DocumentFormat format = DocumentFormat::Pdf;  // Raw: ESC/POS bytes, sent to the printer as they are
  QString media;                                // the page size for the spooler (PDF)
  QString title;                                // the document's title (PDF)
};

class ReceiptRenderer {
 public:
  // Shows a prepared report in a preview window and returns when it is closed. It is called on
  // the renderer's thread; a window must be handed to the UI thread (ui/report_preview.h).
  using PreviewHandler = std::function<void(ReportService& service)>;

  // The settings are read at every call; the record must outlive the renderer.
  explicit ReceiptRenderer(const PrintSettings& settings, PreviewHandler preview = {});

  // Shows the receipt through the preview handler as many times as the slot's copies say (none
  // for 0 or less), with the slot's left margin and, for paper width 58, the page narrowed to
  // 58 mm. Throws Error when there is no preview handler or the template or one of its objects is
  // missing, or when a preview cannot be prepared or shown.
  void preview(const QString& receipt, qint32 paperWidth, PrinterSlot slot) const;

  // The template, "comprovante.fr3" of the working directory unless set.
  void setTemplateFile(const QString& file) { m_templateFile = file; }
  // How layOut() measures text: character cells need no font database (text output).
  void setTextMeasure(TextMeasure measure) { m_textMeasure = measure; }
  // Empty: a preview fails (a service without windows).
  void setPreviewHandler(PreviewHandler preview) { m_preview = std::move(preview); }

  // The receipt made once as the slot's printer gets it, in a temporary file: laid out as for
  // preview() in a PDF or, for a slot set to ESC/POS, the ESC/POS bytes of the same text with the
  // slot's margin (no template needed). Throws Error as preview() does, or when the
  // file cannot be written whole.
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
  QString m_templateFile = kTemplateFileName;
  PreviewHandler m_preview;
  TextMeasure m_textMeasure = TextMeasure::Font;
};

}  // namespace impresso
