#pragma once
// An order file: one row of the orders statement as a JSON object (column name -> value), for
// composing a receipt without the database. "order_data" and "delivery_address" hold either their
// stored text (a JSON string) or the JSON document itself (object or array; the address is then
// stored as the platform does, between double quotes). "categories" and "additional_categories"
// (id -> name) stand in for the category lookups. A missing column is NULL.
#include <QByteArray>

#include "orders/category_table.h"
#include "orders/recorded_order_row.h"

namespace impresso {

struct OrderFile {
  // Throws Error, in Portuguese, when the text is not JSON, not an object, names a column twice or
  // a column the statement does not have, or holds a value of the wrong kind.
  static OrderFile fromJson(const QByteArray& json);

  RecordedOrderRow row;
  CategoryTable categories;
};

}  // namespace impresso
