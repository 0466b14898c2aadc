// The service program's receipt output: laid out with Qt's text layout and drawn with Qt Gui
// (PDF through QPdfWriter, PNG), apart from the command's, which needs Qt Core alone.
#include <QFileInfo>
#include <QImage>

#include "cli/receipt_output.h"
#include "cli/template_location.h"
#include "common/error.h"
#include "common/whole_file.h"
#include "reports/report.h"
#include "reports/report_export.h"
#include "service/receipt_renderer.h"
#include "settings/print_settings.h"

namespace impresso::cli {
namespace {

void writeOutput(Report& report, const RenderOptions& options) {
  const QVector<PreparedPage>& pages = report.preparedPages();
  if (pages.isEmpty()) throw Error(QStringLiteral("O modelo não produziu nenhuma página"));
  switch (options.output) {
    case OutputKind::Pdf: {
      // The title the print job gives the printer's document.
      const QString title =
          report.title().isEmpty() ? QFileInfo(report.fileName()).completeBaseName() : report.title();
      PdfExport pdf;
      pdf.setFileName(options.outFile);
      pdf.exportPages(pages, title);
      return;
    }
    case OutputKind::Png: {
      const QImage image = pagesImage(pages, kImageDpi);
      if (image.isNull()) throw Error(QStringLiteral("Não foi possível desenhar a imagem do comprovante"));
      WholeFile out(options.outFile);
      if (!image.save(&out, "PNG"))
        throw Error(QStringLiteral("Não foi possível gravar a imagem \"%1\"").arg(options.outFile));
      out.commit();
      return;
    }
    case OutputKind::Text: {
      TextExport text;
      text.setFileName(options.outFile);
      text.exportPages(pages, report.title());
      return;
    }
    case OutputKind::EscPos:
      break;  // written without the template
  }
}

}  // namespace

void writeReceipt(const QString& receipt, int paperWidth, const RenderOptions& options) {
  if (options.output == OutputKind::EscPos) {
    writeEscPos(receipt, options);
    return;
  }
  // Laid out by the print job itself, as a printer slot with margin 0 gets it; no database: the
  // receipt statement hands the text back unchanged.
  PrintSettings settings;
  settings.paperWidth = paperWidth;
  settings.printer(PrinterSlot::First).leftMargin = 0;
  ReceiptRenderer renderer(settings);
  renderer.setTemplateFile(findTemplate(options.templateFile));
  // Text is fixed-width lines: measured in character cells, without fonts.
  if (!outputNeedsFonts(options.output)) renderer.setTextMeasure(TextMeasure::CharacterCells);
  renderer.layOut(receipt, paperWidth, PrinterSlot::First,
                  [&](Report& report) { writeOutput(report, options); });
}

}  // namespace impresso::cli
