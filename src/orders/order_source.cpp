/*
 * Rejects any order id that is not an optional minus sign followed by one to twenty decimal
 * digits.
 */
#include "orders/order_source.h"

#include <QRegularExpression>

#include "common/error.h"

namespace impresso {

void checkOrderId(const QString& orderId) {
  static const QRegularExpression integerText(QStringLiteral("^-?[0-9]{1,20}$"));
  if (!integerText.match(orderId).hasMatch())
    throw Error(
        QStringLiteral("Id de pedido inválido, o pedido não foi marcado: \"%1\"").arg(orderId.left(60)));
}

}  // namespace impresso
