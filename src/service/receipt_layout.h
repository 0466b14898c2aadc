#pragma once
// A receipt laid out through the receipt template, as a printer slot gets it, with no more than
// Qt Core where the text is measured without Qt's layout: the part of ReceiptRenderer a
// command that writes PDF or text itself shares with the service.
#include <QString>
#include <QVector>

#include "reports/report_layout.h"
#include "settings/print_settings.h"

namespace impresso {

class Report;

// The slot's left margin, and on the narrow roll the page, text and band narrowed to it. Throws
// Error when the template lacks one of its objects.
void fitReceiptTemplate(Report& report, const QString& file, const PrinterSettings& printer,
                        qint32 paperWidth);

struct LaidOutReceipt {
  QVector<PreparedPage> pages;
  QString title;  // the template's title, else its file's base name
};

// The receipt laid out through the template file, measured with measure (not TextMeasure::Font,
// which needs Qt Gui: ReceiptRenderer::layOut). Throws Error as ReceiptRenderer does.
LaidOutReceipt layOutReceipt(const QString& receipt, qint32 paperWidth, const PrinterSettings& printer,
                             const QString& templateFile, TextMeasure measure);

}  // namespace impresso
