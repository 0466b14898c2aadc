// The order file: a row of the orders statement read from JSON, with its category names.
#include "orders/order_file.h"

#include <gtest/gtest.h>

#include <QRegularExpression>

#include "common/error.h"
#include "orders/order.h"
#include "orders/order_statements.h"

using namespace impresso;

namespace {

// Returns the message of the Error thrown by OrderFile::fromJson, or the marker "(no error)" when
// the file is accepted. An exception of any other type is not caught here, so it fails the test.
// Callers compare with startsWith, so the marker can never pass as an expected message.
QString errorOf(const QByteArray& json) {
  try {
    OrderFile::fromJson(json);
  } catch (const Error& e) {
    return e.message();
  }
  return QStringLiteral("(no error)");
}

// Keeps the row's column list tied to the SQL. If a column is added to sql::ordersStatement(1)
// without updating ordersStatementColumns, or the two are put in a different order, the lists
// differ and the test fails.
TEST(OrderFileTest, RowHasExactlyTheStatementsColumns) {
  // The names after each select item's last blank or dot, between SELECT and FROM.
  const QString statement = sql::ordersStatement(1);
  // Offset 7 skips the text "SELECT " that the statement is taken to start with, and the length
  // stops at " FROM ". Splitting on commas assumes that no single select item contains a comma
  // itself.
  const QString select = statement.mid(7, statement.indexOf(" FROM ") - 7);
  QStringList names;
  // section(..., -1) keeps the text after the last blank or dot. For example "o.code" and "x AS
  // code" both give "code".
  for (const QString& item : select.split(u','))
    names << item.trimmed().section(QRegularExpression(QStringLiteral("[ .]")), -1);
  EXPECT_EQ(names, sql::ordersStatementColumns());
}

// order_data and delivery_address may each come as a JSON string holding the stored column text,
// or as the JSON value itself. Both forms must end up as the same row text, which the document
// readers then parse.
TEST(OrderFileTest, DocumentsAsStoredTextOrAsJsonReadTheSame) {
  const OrderFile asText =
      OrderFile::fromJson(R"({"order_data": "{\"cart\":[{\"price\":2.50,\"item\":[{\"price\":2.50}]}]}",
    "delivery_address": "\"{\"street\":\"Rua A\"}\""})");
  const OrderFile asJson =
      OrderFile::fromJson(R"({"order_data": {"cart":[{"price":2.50,"item":[{"price":2.50}]}]},
    "delivery_address": {"street":"Rua A"}})");
  // Both files are checked the same way: the cart price must keep its written form "2.50", and the
  // address must yield its street through DeliveryAddress::fromColumn, which drops one character
  // on each side.
  for (const OrderFile* file : {&asText, &asJson}) {
    // Numbers keep their written form inside the document.
    EXPECT_EQ(Order::fromJson(file->row.text("order_data"))->cart.at(0).products.at(0).price, "2.50");
    EXPECT_EQ(DeliveryAddress::fromColumn(file->row.text("delivery_address"))->street, "Rua A");
  }
  // An object given for delivery_address is stored with a quote added on each side. That is what
  // lets fromColumn drop its two edge characters and still find the braces.
  EXPECT_EQ(asJson.row.text("delivery_address"), "\"{\"street\":\"Rua A\"}\"");
  // An array is taken as written too (and then fails where the composer reads it).
  EXPECT_EQ(OrderFile::fromJson(R"({"order_data": [1, {"a": []}]})").row.text("order_data"),
            R"([1, {"a": []}])");
}

// Row accessors convert each value the way a database cell of that column would be read. The file
// starts with three extra bytes before the object, and these must not stop the JSON from being
// read.
TEST(OrderFileTest, ValuesReadLikeTheDatabasesCells) {
  const OrderFile file = OrderFile::fromJson(
      "\xEF\xBB\xBF"
      R"({"code": 1001, "id": "17", "price_total": "59.40",
    "price_order": 12, "is_schedule_order": true, "delivery_type": false, "payment_method": 2.6,
    "date_created": "2025-01-12 19:07:00", "datetime_schedule_order": "2025-01-12T20:30:15.5",
    "name": null, "Username": "Ana"})");
  const RecordedOrderRow& row = file.row;
  EXPECT_EQ(row.text("code"), "1001");
  // text gives a number's digits as written, and integer gives its value.
  EXPECT_EQ(row.integer("code"), 1001);
  // A string holding digits is accepted as an integer.
  EXPECT_EQ(row.integer("id"), 17);
  EXPECT_DOUBLE_EQ(row.number("price_total"), 59.40);
  EXPECT_EQ(row.text("price_order"), "12");
  // true is read as 1 and false as 0.
  EXPECT_EQ(row.integer("is_schedule_order"), 1);
  EXPECT_EQ(row.integer("delivery_type"), 0);
  EXPECT_EQ(row.integer("payment_method"), 3);  // rounded, as a decimal column
  EXPECT_EQ(row.dateTime("date_created"), QDateTime(QDate(2025, 1, 12), QTime(19, 7)));
  // Both the blank and the "T" separator are accepted. The fraction .5 gives 500 milliseconds.
  EXPECT_EQ(row.dateTime("datetime_schedule_order"), QDateTime(QDate(2025, 1, 12), QTime(20, 30, 15, 500)));
  EXPECT_EQ(row.text("username"), "Ana");  // column names ignore letter case
  // NULL and missing columns alike.
  for (const char* column : {"name", "whatsapp"}) {
    // A JSON null and an absent column read the same: empty text, 0, 0.0 and zeroDateTime().
    EXPECT_EQ(row.text(column), "");
    EXPECT_EQ(row.integer(column), 0);
    EXPECT_EQ(row.number(column), 0.0);
    EXPECT_EQ(row.dateTime(column), zeroDateTime());
  }
  EXPECT_THROW(row.text("status"), Error);  // not a column of the statement
  // A date column read as an integer throws, and so does a number column read as a date, as the
  // next line checks.
  EXPECT_THROW(row.integer("date_created"), Error);
  EXPECT_THROW(row.dateTime("code"), Error);
}

// Category ids are matched ignoring letter case, and the two tables are looked up separately. A
// null name reads as empty, a numeric name 7 reads as "7", an unknown id gives "", and a null
// table holds nothing.
TEST(OrderFileTest, CategoryLookups) {
  OrderFile file = OrderFile::fromJson(R"({"categories": {"C1": "Pizzas", "c2": null},
    "additional_categories": {"a1": "Adicionais", "7": 7}})");
  EXPECT_EQ(file.categories.categoryName("c1"), "Pizzas");
  EXPECT_EQ(file.categories.categoryName("C2"), "");
  EXPECT_EQ(file.categories.categoryName("A1"), "");  // the other table's id
  EXPECT_EQ(file.categories.additionalCategoryName("A1"), "Adicionais");
  EXPECT_EQ(file.categories.additionalCategoryName("7"), "7");
  EXPECT_EQ(file.categories.additionalCategoryName("8"), "");
  OrderFile none = OrderFile::fromJson(R"({"categories": null})");
  EXPECT_EQ(none.categories.categoryName("C1"), "");
}

TEST(OrderFileTest, BadFilesAreNamedPrecisely) {
  // Each file must be refused with an error that starts with the given text. The NUL case spells
  // out its length of 14 bytes, because a plain literal would stop at the \0. "code" and "Code"
  // count as a duplicate because column names ignore letter case.
  const struct {
    QByteArray json;
    QString error;
  } cases[] = {
      {"", "JSON inválido na linha 1, coluna 1: o arquivo está vazio"},
      {"\"text\"", "o arquivo deve conter um objeto JSON (coluna → valor)"},
      {"[]", "o arquivo deve conter um objeto JSON (coluna → valor)"},
      {"{} {}", "JSON inválido na linha 1, coluna 4: há texto depois do objeto"},
      {QByteArray("{\"code\": 1}\0{}", 14), "JSON inválido: o arquivo contém um byte nulo"},
      {"{\"name\": \"\xC3\x28\"}", "JSON inválido na linha 1, coluna 11: texto que não é UTF-8 válido"},
      {"{\"code\": 1, \"Code\": 2}", "a coluna \"Code\" aparece mais de uma vez"},
      {"{\"status\": 1}", "coluna desconhecida \"status\""},
      {"{\"code\": [1]}", "a coluna \"code\" deve ser texto, número, booleano ou null"},
      {"{\"categories\": [\"x\"]}", "\"categories\" deve ser um objeto (id → nome)"},
      {"{\"additional_categories\": \"x\"}", "\"additional_categories\" deve ser um objeto (id → nome)"},
      {"{\"categories\": {\"C1\": {\"name\": \"x\"}}}",
       "o nome da categoria \"C1\" em \"categories\" deve ser texto"},
  };
  // errorOf runs a second time only to print the actual message when the check fails.
  for (const auto& c : cases)
    EXPECT_TRUE(errorOf(c.json).startsWith(c.error)) << errorOf(c.json).toStdString();
  // Deep nesting neither overflows the stack nor is rejected: the order reader judges it.
  const QByteArray deep = "{\"order_data\": " + QByteArray(200000, '[') + QByteArray(200000, ']') + "}";
  // 200000 opening plus 200000 closing brackets give 400000 characters, stored unchanged as the
  // order_data text.
  EXPECT_EQ(OrderFile::fromJson(deep).row.text("order_data").size(), 400000);
}

}  // namespace
