#pragma once
// A template's data binding: the query as the data set "dados" of the band "MasterData1" on the
// page "Page1", the names the receipt template is made with.
#include <QString>

namespace impresso {

class Report;
class ReportQuery;

// Binds query to the loaded template (found: whether its file was found) with a new data set
// adaptor owned by the report's parent. Throws Error when the template lacks those objects.
void bindTemplateData(Report& report, ReportQuery* query, const QString& templateFile, bool found);

}  // namespace impresso
