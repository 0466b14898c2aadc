/*
 * Keeps a query's rows in memory and lets a data set adaptor open and close a query for a report.
 * MemoryQuery moves a row cursor over its rows, counts opens and closes, and reads fields of the
 * current row. ReportDataSet never opens or closes a query in the wrong state: open acts only with
 * openDataSource on a closed query, close only on an open one.
 */
#include "reports/report_data.h"

#include "common/error.h"

namespace impresso {

MemoryQuery::MemoryQuery(QString name, QStringList fields, QVector<QStringList> rows)
    : m_name(std::move(name)), m_fields(std::move(fields)) {
  for (const QStringList& r : rows) appendRow(r);
}

// Each row needs exactly one value per field, so fieldText can index any row by column.
void MemoryQuery::appendRow(const QStringList& values) {
  if (values.size() != m_fields.size())
    throw Error(
        QStringLiteral("A linha tem %1 valores para %2 campos").arg(values.size()).arg(m_fields.size()));
  m_rows.append(values);
}

// Opening rewinds to the first row; the counter lets callers check how often the query was opened.
void MemoryQuery::open() {
  ++m_openCount;
  m_open = true;
  m_row = 0;
}

void MemoryQuery::close() {
  ++m_closeCount;
  m_open = false;
}

// The cursor stops one past the last row, which eof reports.
void MemoryQuery::next() {
  if (m_row < m_rows.size()) ++m_row;
}

bool MemoryQuery::hasField(const QString& field) const {
  return m_fields.contains(field, Qt::CaseInsensitive);
}

// Unknown fields are checked before eof, so a bad field name raises even when there are no rows.
QString MemoryQuery::fieldText(const QString& field) const {
  qsizetype col = -1;
  for (qsizetype i = 0; i < m_fields.size() && col < 0; ++i)
    if (m_fields.at(i).compare(field, Qt::CaseInsensitive) == 0) col = i;
  if (col < 0) throw Error(QStringLiteral("Campo \"%1\" não encontrado em \"%2\"").arg(field, m_name));
  if (eof()) throw Error(QStringLiteral("\"%1\" não tem linha atual").arg(m_name));
  return m_rows.at(m_row).at(col);
}

ReportDataSet::ReportDataSet(QObject* owner) : QObject(owner) {}

ReportDataSet::~ReportDataSet() = default;

void ReportDataSet::setQuery(ReportQuery* query) { m_query = query; }

void ReportDataSet::open() {
  if (m_query && m_openDataSource && !m_query->isOpen()) m_query->open();
}

void ReportDataSet::close() {
  if (m_query && m_query->isOpen()) m_query->close();
}

}  // namespace impresso
