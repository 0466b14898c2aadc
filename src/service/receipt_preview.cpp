// The receipt previewed: apart from the rest of the renderer, which never needs a window.
#include "common/error.h"
#include "reports/report_service.h"
#include "service/receipt_renderer.h"

namespace impresso {

void ReceiptRenderer::preview(const QString& receipt, qint32 paperWidth, PrinterSlot slot) const {
  if (!m_preview) throw Error(QStringLiteral("A visualização de impressão não foi configurada"));
  withReport(receipt, paperWidth, slot, [&](ReportService& service) {
    service.report()->setPreviewHandler([this, &service](Report&) { m_preview(service); });
    for (qint32 copy = 0; copy < m_settings.printer(slot).copies; ++copy) service.preview();
  });
}

}  // namespace impresso
