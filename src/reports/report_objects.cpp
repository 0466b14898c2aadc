/*
 * Names each object kind and keeps the object tree: addChild takes ownership of a child and sets
 * its parent, and findObject searches this object, then its children in order, depth first.
 */
#include "reports/report_objects.h"

namespace impresso {

ReportObject::~ReportObject() = default;

QString ReportObject::kindName() const {
  switch (m_kind) {
    case Kind::Page: return QStringLiteral("Page");
    case Kind::DataBand: return QStringLiteral("DataBand");
    case Kind::Memo: return QStringLiteral("Memo");
  }
  return {};
}

ReportObject* ReportObject::addChild(std::unique_ptr<ReportObject> child) {
  child->m_parent = this;
  m_children.push_back(std::move(child));
  return m_children.back().get();
}

ReportObject* ReportObject::findObject(const QString& name) {
  // An empty name never matches, not even an object whose own name is empty.
  if (name.isEmpty()) return nullptr;
  if (m_name.compare(name, Qt::CaseInsensitive) == 0) return this;
  for (const auto& c : m_children)
    if (ReportObject* found = c->findObject(name)) return found;
  return nullptr;
}

}  // namespace impresso
