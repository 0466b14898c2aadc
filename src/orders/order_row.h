#pragma once
// What the receipt composer and the dispatch cycle need from the remote database, kept small so
// that the composer can be tested without a server.
#include <QString>

#include "db/sql_row.h"

namespace impresso {

// A row of the orders statement (or of an order file), read by column name with the NULL rules
// of a result row.
using OrderRow = SqlRow;

// The category-name lookups of the remote database.
class CategoryNames {
 public:
  virtual ~CategoryNames() = default;
  virtual QString categoryName(const QString& id) = 0;
  virtual QString additionalCategoryName(const QString& id) = 0;
};

}  // namespace impresso
