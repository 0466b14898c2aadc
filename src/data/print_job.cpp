/*
 * Turns a receipt text into a printed or previewed report. Asterisk pairs become bold tags, the
 * remote database's receipt text fills a one-row in-memory query, and the service report prepares
 * the fixed template from it. The slot's printer, margin and copies then adjust the template, with
 * 58 mm paper narrowing the page and two components. The report is printed once per copy. Template
 * objects are looked up by name and type, and a missing or mistyped one throws Error naming the
 * template.
 */
#include "data/print_job.h"

#include <QObject>
#include <memory>

#include "common/error.h"
#include "common/text_between.h"
#include "reports/report_preview.h"
#include "reports/service_report.h"

namespace impresso {
namespace {

struct SlotSettings {
  QString printer;
  qint32 margin = 0;
  qint32 copies = 0;
};

// Each slot reads its own printer, margin and copies; a value outside the three cases throws.
SlotSettings slotSettings(const TRegistro& r, TpImpressora slot) {
  switch (slot) {
    case TpImpressora::impressora_1: return {r.Impressora(), r.Margem(), r.Copias()};
    case TpImpressora::IMpressora_2: return {r.Impressora2(), r.Margem2(), r.Copias2()};
    case TpImpressora::Impressora_3: return {r.Impressora3(), r.Margem3(), r.Copias3()};
  }
  throw Error(QStringLiteral("Impressora %1 desconhecida").arg(static_cast<int>(slot)));
}

// Finds the object by name and casts it to T, throwing when it is absent or of another kind, so a
// changed template fails before anything prints.
template <class T>
T& templateObject(TReport& report, const char* name) {
  TReportObject* object = report.findObject(QString::fromLatin1(name));
  if (!object)
    throw Error(QStringLiteral("O modelo \"%1\" não tem o objeto \"%2\"")
                    .arg(QString::fromLatin1(TPrintJob::kTemplateFile), QString::fromLatin1(name)));
  auto* typed = reportObjectCast<T>(object);
  if (!typed)
    throw Error(QStringLiteral("Conversão inválida: o objeto \"%1\" do modelo \"%2\" é do tipo %3")
                    .arg(QString::fromLatin1(name), QString::fromLatin1(TPrintJob::kTemplateFile), object->kindName()));
  return *typed;
}

}  // namespace

// Example: "a *b* c" has stars at 2 and 4, TextBetween gives "b", and the three characters at 2
// become "<b>b</b>". No star is left, so the loop ends. "x*y" stays as it is, and "**" becomes
// "<b></b>".
QString AsteriskToBold(const QString& xMemo) {
  QString text = xMemo;
  const QString star = QStringLiteral("*");
  for (qsizetype first = text.indexOf(star); first >= 0; first = text.indexOf(star)) {
    if (text.indexOf(star, first + 1) < 0) break;  // an unpaired asterisk stays
    const QString inner = TextBetween(text, star, star);
    // The first occurrence of "*" + inner + "*" starts at the first asterisk.
    text.replace(first, inner.size() + 2, QStringLiteral("<b>") + inner + QStringLiteral("</b>"));
  }
  return text;
}

TPrintJob::TPrintJob(const TRegistro& registro, ReceiptText receiptText, PreviewHandler preview)
    : registro_(registro), receiptText_(std::move(receiptText)), preview_(std::move(preview)) {}

void TPrintJob::Imprimir(bool Print, const QString& xMemo, qint32 PaperSize, TpImpressora eh1) const {
  // Declared in reverse order of release: the service goes first, then the query, then the owner
  // of the service's objects.
  QObject owner;
  std::unique_ptr<TMemoryQuery> query;
  TServiceReport service(&owner);

  const QString text = AsteriskToBold(xMemo);
  // The receipt-text callback runs on the already bolded text.
  if (!receiptText_) throw Error(QStringLiteral("A consulta do comprovante não foi configurada"));
  query = std::make_unique<TMemoryQuery>(QStringLiteral("qryComprovante"), QStringList{QStringLiteral("comprovante")},
                                         QVector<QStringList>{{receiptText_(text)}});

  const QString templateFile = QString::fromLatin1(kTemplateFile);
  service.PrepareRel(query.get(), templateFile);

  TReport& report = *service.Report();
  const SlotSettings slot = slotSettings(registro_, eh1);
  const bool direct = registro_.Impressao() == 1;
  // Only direct printing (Impressao 1) names the slot's printer; otherwise the report's own
  // printer setting stays.
  if (direct) report.printOptions().printer = slot.printer;

  templateObject<TReportPage>(report, "Page1").setLeftMargin(slot.margin);
  if (PaperSize == 58) {
    templateObject<TReportPage>(report, "Page1").setPaperWidth(58);
    templateObject<TReportComponent>(report, "Memo1").setWidth(210);
    templateObject<TReportComponent>(report, "MasterData1").setWidth(220);
  }

  // The preview goes to the handler given at construction, or else to the UI thread.
  report.setPreviewHandler([this, &service](TReport& r) {
    if (preview_)
      preview_(service);
    else
      showPreviewOnUiThread(r);
  });

  for (qint32 copy = 0; copy < slot.copies; ++copy) {
    const bool ok = service.Print(Print);
    // A print the spooler did not take must not count as printed.
    if (!Print && !ok) {
      // An empty printer name is reported as the default printer.
      const QString printer = report.printOptions().printer.isEmpty() ? QStringLiteral("padrão") : report.printOptions().printer;
      throw Error(QStringLiteral("Falha ao imprimir o comprovante na impressora \"%1\": %2")
                      .arg(printer, report.lastPrintError()));
    }
  }
}

}  // namespace impresso
