#include "reports/report_objects.h"

namespace impresso {

TReportObject::~TReportObject() = default;

QString TReportObject::kindName() const {
  switch (kind_) {
    case Kind::Page: return QStringLiteral("Page");
    case Kind::DataBand: return QStringLiteral("DataBand");
    case Kind::Memo: return QStringLiteral("Memo");
  }
  return {};
}

TReportObject* TReportObject::addChild(std::unique_ptr<TReportObject> child) {
  child->parent_ = this;
  children_.push_back(std::move(child));
  return children_.back().get();
}

TReportObject* TReportObject::findObject(const QString& name) {
  if (name.isEmpty()) return nullptr;
  if (name_.compare(name, Qt::CaseInsensitive) == 0) return this;
  for (const auto& c : children_)
    if (TReportObject* found = c->findObject(name)) return found;
  return nullptr;
}

}  // namespace impresso
