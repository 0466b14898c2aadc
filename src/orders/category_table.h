#pragma once
// Category names held in memory, standing in for the database's lookups: ids compare without
// regard to letter case and an unknown id gives "", as there.
#include <QHash>
#include <QString>

#include "orders/order_row.h"

namespace impresso {

class CategoryTable final : public CategoryNames {
 public:
  void addCategory(const QString& id, const QString& name) { m_categories.insert(id.toCaseFolded(), name); }
  void addAdditionalCategory(const QString& id, const QString& name) {
    m_additionalCategories.insert(id.toCaseFolded(), name);
  }

  QString categoryName(const QString& id) override { return m_categories.value(id.toCaseFolded()); }
  QString additionalCategoryName(const QString& id) override {
    return m_additionalCategories.value(id.toCaseFolded());
  }

 private:
  QHash<QString, QString> m_categories;
  QHash<QString, QString> m_additionalCategories;
};

}  // namespace impresso
