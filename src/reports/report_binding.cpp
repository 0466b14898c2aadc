/*
 * Binds a query to a loaded template: a new adaptor named "dados", enabled and allowed to open its
 * source, is owned by the report's parent and added to the report's data sets. The query is
 * rewound and handed to the first data set entry. The template must then have a page "Page1" with
 * a data band "MasterData1", which is tied directly to the adaptor.
 */
#include "reports/report_binding.h"

#include "common/error.h"
#include "reports/report.h"

namespace impresso {

void bindTemplateData(Report& report, ReportQuery* query, const QString& templateFile, bool found) {
  auto* adaptor = new ReportDataSet(report.parent());
  adaptor->setUserName(QStringLiteral("dados"));
  adaptor->setEnabled(true);
  adaptor->setOpenDataSource(true);
  report.dataSets().add(adaptor);
  if (query) query->first();
  report.dataSets().at(0)->setQuery(query);

  // The adaptor is already in the list here, so it stays there when the template is rejected
  // below.
  ReportObject* object = report.findObject(QStringLiteral("Page1"));
  // A template that was not found leaves no pages, so the missing page is reported as a missing
  // template.
  if (!object) {
    if (!found)
      throw Error(QStringLiteral("O modelo de relatório \"%1\" não foi encontrado").arg(templateFile));
    throw Error(QStringLiteral("O modelo de relatório \"%1\" não tem a página \"Page1\"").arg(templateFile));
  }
  auto* page = reportObjectCast<ReportPage>(object);
  if (!page)
    throw Error(QStringLiteral("Conversão inválida: \"%1\" no modelo \"%2\" não é uma página")
                    .arg(object->name(), templateFile));
  auto* band = reportObjectCast<DataBand>(page->findObject(QStringLiteral("MasterData1")));
  if (!band)
    throw Error(QStringLiteral(
                    "O modelo de relatório \"%1\" não tem a banda de dados \"MasterData1\" na página \"%2\"")
                    .arg(templateFile, page->name()));
  band->setDataSet(adaptor);
}

}  // namespace impresso
