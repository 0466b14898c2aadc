#include "entities/entity_order.h"

#include "common/error.h"

namespace impresso {

std::unique_ptr<TEntityOrder> TEntityOrder::JsonToObject(const QString& text) {
  return JsonToObjectUtf8(text.toUtf8());
}

std::unique_ptr<TEntityOrder> TEntityOrder::JsonToObjectUtf8(const QByteArray&) {
  throw Error(QStringLiteral("The input value is not a valid Object"));
}

std::unique_ptr<TEntityDeliveryTax> TEntityDeliveryTax::JSONToObject(const QString& text) {
  return JSONToObjectUtf8(text.toUtf8());
}

std::unique_ptr<TEntityDeliveryTax> TEntityDeliveryTax::JSONToObjectUtf8(const QByteArray&) {
  throw Error(QStringLiteral("The input value is not a valid Object"));
}

}  // namespace impresso
