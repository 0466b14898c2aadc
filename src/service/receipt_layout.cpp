#include "service/receipt_layout.h"

#include <QFileInfo>
#include <QObject>

#include "common/bold_markup.h"
#include "common/error.h"
#include "reports/report.h"
#include "reports/report_binding.h"

namespace impresso {
namespace {

// The narrow roll: page, text and band widths that fit it.
constexpr qint32 kNarrowPaperWidth = 58;
constexpr int kNarrowMemoWidth = 210;
constexpr int kNarrowBandWidth = 220;

template <class T>
T& templateObject(Report& report, const QString& templateFile, const char* name) {
  ReportObject* object = report.findObject(QString::fromLatin1(name));
  if (!object)
    throw Error(QStringLiteral("O modelo \"%1\" não tem o objeto \"%2\"")
                    .arg(templateFile, QString::fromLatin1(name)));
  auto* typed = reportObjectCast<T>(object);
  if (!typed)
    throw Error(QStringLiteral("Conversão inválida: o objeto \"%1\" do modelo \"%2\" é do tipo %3")
                    .arg(QString::fromLatin1(name), templateFile, object->kindName()));
  return *typed;
}

}  // namespace

// The slot's left margin, and on the narrow roll the page, text and band narrowed to it. The
// template's object names are fixed by the template file.
void fitReceiptTemplate(Report& report, const QString& file, const PrinterSettings& printer,
                        qint32 paperWidth) {
  templateObject<ReportPage>(report, file, "Page1").setLeftMargin(printer.leftMargin);
  if (paperWidth != kNarrowPaperWidth) return;
  templateObject<ReportPage>(report, file, "Page1").setPaperWidth(kNarrowPaperWidth);
  templateObject<ReportComponent>(report, file, "Memo1").setWidth(kNarrowMemoWidth);
  templateObject<ReportComponent>(report, file, "MasterData1").setWidth(kNarrowBandWidth);
}

LaidOutReceipt layOutReceipt(const QString& receipt, qint32 paperWidth, const PrinterSettings& printer,
                             const QString& templateFile, TextMeasure measure) {
  // The data set and column names are the ones the template reads. The owner frees the report
  // and its data set adaptor before the query goes.
  MemoryQuery query(QStringLiteral("qryComprovante"), QStringList{QStringLiteral("comprovante")},
                    QVector<QStringList>{{asteriskToBold(receipt)}});
  QObject owner;
  auto* report = new Report(&owner);
  const bool found = report->loadFromFile(templateFile, false);
  bindTemplateData(*report, &query, templateFile, found);
  fitReceiptTemplate(*report, templateFile, printer, paperWidth);
  report->setTextMeasure(measure);
  report->prepareReport(true);
  LaidOutReceipt out;
  out.pages = report->preparedPages();
  out.title = report->title().isEmpty() ? QFileInfo(report->fileName()).completeBaseName() : report->title();
  return out;
}

}  // namespace impresso
