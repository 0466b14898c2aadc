#include "reports/report_data.h"

#include "common/error.h"

namespace impresso {

TMemoryQuery::TMemoryQuery(QString name, QStringList fields, QVector<QStringList> rows)
    : name_(std::move(name)), fields_(std::move(fields)) {
  for (const QStringList& r : rows) appendRow(r);
}

void TMemoryQuery::appendRow(const QStringList& values) {
  if (values.size() != fields_.size())
    throw Error(QStringLiteral("A linha tem %1 valores para %2 campos").arg(values.size()).arg(fields_.size()));
  rows_.append(values);
}

void TMemoryQuery::open() {
  ++openCount_;
  open_ = true;
  row_ = 0;
}

void TMemoryQuery::close() {
  ++closeCount_;
  open_ = false;
}

void TMemoryQuery::next() {
  if (row_ < rows_.size()) ++row_;
}

bool TMemoryQuery::hasField(const QString& field) const { return fields_.contains(field, Qt::CaseInsensitive); }

QString TMemoryQuery::fieldText(const QString& field) const {
  qsizetype col = -1;
  for (qsizetype i = 0; i < fields_.size() && col < 0; ++i)
    if (fields_.at(i).compare(field, Qt::CaseInsensitive) == 0) col = i;
  if (col < 0) throw Error(QStringLiteral("Campo \"%1\" não encontrado em \"%2\"").arg(field, name_));
  if (eof()) throw Error(QStringLiteral("\"%1\" não tem linha atual").arg(name_));
  return rows_.at(row_).at(col);
}

TReportDataSet::TReportDataSet(QObject* owner) : QObject(owner) {}

TReportDataSet::~TReportDataSet() = default;

void TReportDataSet::setQuery(TReportQuery* query) { query_ = query; }

void TReportDataSet::open() {
  if (query_ && openDataSource_ && !query_->isOpen()) query_->open();
}

void TReportDataSet::close() {
  if (query_ && query_->isOpen()) query_->close();
}

}  // namespace impresso
