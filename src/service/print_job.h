#pragma once
// The receipt print job: one receipt text printed, or previewed, on one printer slot through the
// template "comprovante.fr3" of the working directory.
#include <QString>
#include <functional>

#include "settings/print_settings.h"

namespace impresso {

class ReportService;

// Asterisk pairs to bold markup. Each pass turns the first asterisk, the text up to the next one
// and that one into "<b>" + text + "</b>"; an asterisk with no partner after it ends the
// conversion and stays in the text.
QString asteriskToBold(const QString& text);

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

  // Prints (preview false: straight to the slot's printer when printMode is 1) or previews
  // (preview true) the receipt as many times as the slot's copies say (none for 0 or less), with
  // the slot's left margin and, for paper width 58, the page narrowed to 58 mm. Throws Error,
  // after releasing everything, when the statement fails, the template or one of its objects is
  // missing, or a direct print fails (printer not installed, job refused); a failed preview is
  // not an error.
  void print(bool preview, const QString& receipt, qint32 paperWidth, PrinterSlot slot) const;

 private:
  const PrintSettings& m_settings;
  ReceiptStatement m_receiptStatement;
  PreviewHandler m_preview;
};

}  // namespace impresso
