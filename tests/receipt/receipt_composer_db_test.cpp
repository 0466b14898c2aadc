// A receipt composed from a real order row of the private MariaDB, with category names looked up
// on the server: the column reading and the lookups proven together.
#include <gtest/gtest.h>

#include "orders/order_database.h"
#include "orders/order_statements.h"
#include "platform/regional_settings.h"
#include "receipt/receipt_composer.h"
#include "support/test_mariadb.h"

using namespace impresso;

// Category rows are inserted for company 7 and for company 8, then one order whose additionals and
// option name those categories. The receipt must show the names found on the server.
TEST(ReceiptFromServer, ComposesTheExampleOrderWithItsCategoryNames) {
  testsupport::TestDatabase db;
  db.exec(
      QStringLiteral("INSERT INTO company VALUES (7,'Pizzaria Boa');"
                     "INSERT INTO users_company VALUES (1,'Atendente');"
                     "INSERT INTO item_additional_category VALUES ('4',7,'Extras'),('4b',8,'Outra loja');"
                     "INSERT INTO category VALUES ('C9',7,'Bordas')"));
  // Prices are JSON strings here: "3.00" prints as R$3,00 and "0" prints with no price. The
  // option's category_id is "c9" while the row holds 'C9', and the expected "Bordas" relies on the
  // server matching the two.
  const QString orderData = QStringLiteral(
      R"({"customerName":"Maria","cart":[{"amount":1,"price":45,"note":"sem cebola",)"
      R"("item":[{"id":"7","name":"Pizza Grande"}],"size":[{"item_id":"7","name":"Grande"}],)"
      R"("additionalsAmount":["15_2","16_1"],"additionals":[)"
      R"({"id":"15","name":"Bacon","price":"3.00","additional_category_id":"4"},)"
      R"({"id":"16","name":"Cheddar","price":"0","additional_category_id":"4"}],)"
      R"("optionAmount":["21_1"],"option":[{"id":"21","name":"Catupiry","price":"0","category_id":"c9"}]}]})");
  db.insertOrder(
      {QStringLiteral("code='1234'"), QStringLiteral("company_id=7"), QStringLiteral("user_company_id=1"),
       QStringLiteral("status=1"), QStringLiteral("printed=0"), QStringLiteral("delivery_type=1"),
       QStringLiteral("date_created='2025-01-05 19:07:00'"), QStringLiteral("price_order=45"),
       QStringLiteral("price_total=45"), QStringLiteral("payment_method=2"),
       QStringLiteral("user_client_phone_number='987'"), QStringLiteral("order_data='%1'").arg(orderData)});

  // The callable gives company 7, and the same OrderDatabase later serves as composeReceipt's
  // category source.
  OrderDatabase orders([] { return 7; });
  orders.connect(true, db.connectionSettings());

  PrintSettings settings;
  settings.additionalsLayout = AdditionalsLayout::OnePerLine;
  settings.paperWidth = 80;
  // Brazilian settings give the dd/MM/yyyy date and the comma decimals in the expected lines.
  ScopedRegionalSettings regional(RegionalSettings::brazilian());
  auto rows = orders.openQuery(sql::ordersStatement(7));
  // Stops before reading order_data from an empty result.
  ASSERT_FALSE(rows->eof());
  const std::unique_ptr<Order> order = Order::fromJson(rows->text(QStringLiteral("order_data")));
  const QStringList lines = composeReceipt(*rows, *order, ReceiptOptions::of(settings, 80, false), orders);

  EXPECT_EQ(order->customerName, QStringLiteral("Maria"));
  EXPECT_EQ(lines.value(0), QStringLiteral("<b>1234</b>"));
  EXPECT_EQ(lines.value(1), QStringLiteral("Pizzaria Boa"));
  EXPECT_TRUE(lines.contains(QStringLiteral("Data: 05/01/2025 às 19:07"))) << lines.join(u'\n').toStdString();
  const qsizetype product = lines.indexOf(QStringLiteral("<b>Pizza Grande</b>"));
  ASSERT_GE(product, 0) << lines.join(u'\n').toStdString();
  const QStringList expected = {
      QStringLiteral("<b>Pizza Grande</b>"), QStringLiteral("Qtd. 1x, Valor: R$ 45,00"),
      QStringLiteral("Tamanho: Grande"),     QString(),
      QStringLiteral("<b>Extras</b>"),       QStringLiteral("2x Bacon R$3,00"),
      QStringLiteral("1x Cheddar"),          QString(),
      QStringLiteral("<b>Bordas</b>"),       QStringLiteral("1x | Catupiry")};
  // Compares the whole product block from its title, including the empty lines that part the
  // additional categories.
  EXPECT_EQ(lines.mid(product, expected.size()), expected) << lines.join(u'\n').toStdString();
}
