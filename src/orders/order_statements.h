#pragma once
// The statements sent to the platform's order database, exactly as the platform expects them.
#include <QString>
#include <QStringList>

namespace impresso::sql {

// The store's accepted orders that are not printed yet, with their store, user and client rows.
QString ordersStatement(qint32 storeId);
// The store's order whose code is bound as the one parameter, printed or not, in the columns of
// the orders statement.
QString orderByCodeStatement(qint32 storeId);
// The result columns of the orders statement, by the names the order row reads them.
QStringList ordersStatementColumns();

// Marks one order printed (and accepted, when accept is true). The id must be the decimal
// integer text of orders.id; anything else throws, so no text can change the statement.
QString markPrintedStatement(bool accept, const QString& id);

// The same marking for a person's decision, taken only while the order is still accepted and
// unprinted: one cancelled or printed meanwhile is left as it is.
QString markPrintedIfWaitingStatement(bool accept, const QString& id);

// The store's name, the store id bound as the one parameter.
inline constexpr char kStoreNameStatement[] = "select name from company where id = ?";
// The orders statement wanting no row: proves that the user may read what it reads.
QString ordersProbeStatement(qint32 storeId);
// The server's plan of the orders statement, one row per table it reads; runs nothing.
QString ordersPlanStatement(qint32 storeId);
// The marking statement touching no row: proves that the user may change what it changes.
inline constexpr char kMarkPrintedProbeStatement[] = "update orders set status=1,printed=true where false";

// The additional categories and the product categories of the store, for the name lookups.
QString additionalCategoryLookupStatement(qint32 storeId);
QString categoryLookupStatement(qint32 storeId);

// The store's name in the company table; its id is bound as the one parameter. No row: the
// platform has no such store.
QString storeNameStatement();

// The one-row data set of a receipt: the receipt text goes in as the one bound parameter and
// comes back unchanged in the column "comprovante".
inline constexpr char kReceiptStatement[] = "select ? comprovante";

}  // namespace impresso::sql
