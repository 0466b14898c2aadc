/*
 * Builds the SQL text sent to the order database. Store ids are qint32 values written in with arg,
 * so only digits and a sign enter the text. Order ids pass checkOrderId before they are appended,
 * and other values are bound parameters. The probe and plan statements wrap the orders statement,
 * so they test exactly what the dispatch cycle runs.
 */
#include "orders/order_statements.h"

#include "orders/order_source.h"

namespace impresso::sql {

namespace {

// The orders statement up to its conditions.
QString ordersSelect() {
  // The aliases (username, whatsapp, whatsapp2, username2) must match ordersStatementColumns,
  // which order files and RecordedOrderRow take as the full set of columns.
  return QStringLiteral(
      "SELECT c.name, o.id, o.code, o.delivery_table, o.is_schedule_order, o.datetime_schedule_order, "
      "o.date_created, o.order_data, o.delivery_type, o.price_order, o.price_delivery, o.price_total, "
      "o.price_cost, o.payment_method, o.delivery_address, o.price_exchanged, u.name username, "
      "o.user_client_phone_number whatsapp, cl.phone_number whatsapp2, cl.name username2 FROM orders "
      "o "
      "inner join company c on c.id = o.company_id inner join users_company u on u.id = "
      "o.user_company_id "
      "left join users_client cl on cl.id = o.user_client_id WHERE ");
}

}  // namespace

QString ordersStatement(qint32 storeId) {
  // Example: store 7 gives "... WHERE company_id = 7 and o.STATUS = 1 and not o.printed".
  return ordersSelect() + QStringLiteral("company_id = %1 and o.STATUS = 1 and not o.printed").arg(storeId);
}

// limit 0 still makes the server check the statement and the user's rights on its tables, but
// returns no row.
QString ordersProbeStatement(qint32 storeId) { return ordersStatement(storeId) + QStringLiteral(" limit 0"); }

QString ordersPlanStatement(qint32 storeId) { return QStringLiteral("EXPLAIN ") + ordersStatement(storeId); }

QString orderByCodeStatement(qint32 storeId) {
  // The ? is the only placeholder and takes the order code; the store id is already part of the
  // text.
  return ordersSelect() + QStringLiteral("company_id = %1 and o.code = ?").arg(storeId);
}

// Same names and order as the select list, written as the row reads them.
QStringList ordersStatementColumns() {
  return {QStringLiteral("name"),
          QStringLiteral("id"),
          QStringLiteral("code"),
          QStringLiteral("delivery_table"),
          QStringLiteral("is_schedule_order"),
          QStringLiteral("datetime_schedule_order"),
          QStringLiteral("date_created"),
          QStringLiteral("order_data"),
          QStringLiteral("delivery_type"),
          QStringLiteral("price_order"),
          QStringLiteral("price_delivery"),
          QStringLiteral("price_total"),
          QStringLiteral("price_cost"),
          QStringLiteral("payment_method"),
          QStringLiteral("delivery_address"),
          QStringLiteral("price_exchanged"),
          QStringLiteral("username"),
          QStringLiteral("whatsapp"),
          QStringLiteral("whatsapp2"),
          QStringLiteral("username2")};
}

// checkOrderId throws before any text is built. Example: accept true and id "42" give "update
// orders set status=1,printed=true where id =42".
QString markPrintedStatement(bool accept, const QString& id) {
  checkOrderId(id);
  return (accept ? QStringLiteral("update orders set status=1,printed=true where id =")
                 : QStringLiteral("update orders set printed=true where id =")) +
         id;
}

QString markPrintedIfWaitingStatement(bool accept, const QString& id) {
  // The added conditions leave the row untouched when the order was cancelled or printed after it
  // was read, so the statement then changes no row.
  return markPrintedStatement(accept, id) + QStringLiteral(" and status=1 and not printed");
}

QString additionalCategoryLookupStatement(qint32 storeId) {
  return QStringLiteral("select id, name from item_additional_category where company_id = %1").arg(storeId);
}

QString categoryLookupStatement(qint32 storeId) {
  return QStringLiteral("select id, name from category where company_id = %1").arg(storeId);
}

QString storeNameStatement() { return QStringLiteral("select name from company where id = ?"); }

}  // namespace impresso::sql
