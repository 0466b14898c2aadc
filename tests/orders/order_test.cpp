/*
 * Tests for how Order::fromJson and fromJsonUtf8 read an order document, and how
 * DeliveryAddress::fromColumn and fromColumnUtf8 read the delivery address column. The helpers
 * build small documents, call one reader, and return either the parsed object or the message of
 * the Error it throws. The tests cover key matching (an exact listed key, or a property name in
 * any ASCII case), conversion of each JSON value into text, qint32 or double fields, list
 * handling, and the paths named in conversion errors. They also cover the fixed message given for
 * anything that is not a JSON object, and the ErrorKind that tells the order reader's failures
 * from the address reader's.
 */
#include "orders/order.h"

#include <gtest/gtest.h>

#include <clocale>
#include <functional>
#include <limits>
#include <string>

#include "common/error.h"

using impresso::Additional;
using impresso::CartLine;
using impresso::DeliveryAddress;
using impresso::Error;
using impresso::ErrorKind;
using impresso::Order;
using impresso::Product;
using impresso::ProductSize;

namespace {

// The exact message expected for every document that cannot be parsed or whose top level is not a
// JSON object, from both the order and the address readers.
const QString kNotAnObject = QStringLiteral("The input value is not a valid Object");

// Goes through the QString entry point. The tests of byte input call Order::fromJsonUtf8 directly.
std::unique_ptr<Order> order(const char* json) { return Order::fromJson(QString::fromUtf8(json)); }

// The message of the Error the call throws, or "(no error)".
QString failureOf(const std::function<void()>& call) {
  // Only Error is caught. Any other exception escapes and fails the test that called this.
  try {
    call();
  } catch (const Error& e) {
    return e.message();
  }
  return QStringLiteral("(no error)");
}

// One cart line holding one product, size and additional, each object given as JSON text.
std::unique_ptr<Order> orderWithLine(const QString& cartMembers, const QString& item = "{}",
                                     const QString& size = "{}", const QString& additional = "{}") {
  // %2 puts a comma after cartMembers only when it is non-empty. For example `"amount":2` gives
  // {"cart":[{"amount":2,"item":[{}],...}]}, while an empty one gives
  // {"cart":[{"item":[{}],...}]}. With the defaults, products, sizes and additionals each hold one
  // empty object, so at(0) on each of them is valid.
  return Order::fromJson(
      QStringLiteral(R"({"cart":[{%1%2"item":[%3],"size":[%4],"additionals":[%5]}]})")
          .arg(cartMembers, cartMembers.isEmpty() ? QString() : QStringLiteral(","), item, size, additional));
}

// ---------------------------------------------------------------------------------------------
// Documents that are no JSON object

class NotAnObject : public ::testing::TestWithParam<const char*> {};

// Each parameter is percent-decoded first, so %00 and %01 stand for raw bytes. Among the cases
// that must be refused are leading zeros, trailing commas, single quotes, NaN, unquoted keys, a
// raw control byte inside a string, and anything after the closing brace.
TEST_P(NotAnObject, FailsWithTheFixedText) {
  const QByteArray input = QByteArray::fromPercentEncoding(GetParam());
  EXPECT_EQ(failureOf([&] { Order::fromJson(QString::fromUtf8(input)); }), kNotAnObject)
      << input.toStdString();
  // The byte reader must refuse exactly the same inputs as the text reader.
  EXPECT_EQ(failureOf([&] { Order::fromJsonUtf8(input); }), kNotAnObject) << input.toStdString();
  // The address reader drops one character on each side first.
  const QByteArray wrapped = "x" + input + "x";
  // Adding an "x" on each side means the address readers, after dropping one character per side,
  // hand the same inner text to the parser.
  EXPECT_EQ(failureOf([&] { DeliveryAddress::fromColumn(QString::fromUtf8(wrapped)); }), kNotAnObject);
  EXPECT_EQ(failureOf([&] { DeliveryAddress::fromColumnUtf8(wrapped); }), kNotAnObject);
}

// Percent-encoded so that NUL bytes can stand in the table.
INSTANTIATE_TEST_SUITE_P(Documents, NotAnObject,
                         ::testing::Values("", "   ", "[]", "[{}]", "\"text\"", "\"{}\"", "42", "2.50",
                                           "null", "true", "{", "}", "{\"a\":}", "{\"a\":1,}", "{} {}", "{}x",
                                           "{'a':1}", "{\"a\":01}", "{\"a\":NaN}", "{\"a\":\"%01\"}", "{a:1}",
                                           "{}%00", "{}%00{\"customer_name\":1}", "{\"a\":\"x%00y\"}"));

// The byte readers refuse strings holding malformed UTF-8 with the same fixed message. The
// well-formed two-byte sequence checked at the end is decoded normally.
TEST(OrderJson, InvalidUtf8BytesAreRefused) {
  EXPECT_EQ(failureOf([] { Order::fromJsonUtf8("{\"customer_name\":\"Jo\xE3o\"}"); }), kNotAnObject);
  EXPECT_EQ(failureOf([] { Order::fromJsonUtf8("{\"customer_name\":\"\xC0\xAF\"}"); }), kNotAnObject);
  EXPECT_EQ(failureOf([] { DeliveryAddress::fromColumnUtf8("\"{\"street\":\"\xED\xA0\x80\"}\""); }),
            kNotAnObject);
  EXPECT_EQ(Order::fromJsonUtf8("{\"customer_name\":\"Jo\xC3\xA3o\"}")->customerName,
            QString::fromUtf8("João"));
}

// 200000 nested arrays must be handled without crashing. At the top level they are simply not an
// object.
TEST(OrderJson, NestingDeeperThanAnyStackIsHandled) {
  const int depth = 200000;
  const QByteArray deep = QByteArray(depth, '[') + QByteArray(depth, ']');
  EXPECT_EQ(failureOf([&] { Order::fromJsonUtf8(deep); }), kNotAnObject);
  // under an unknown key it is skipped, under a text field it is a conversion error
  EXPECT_EQ(Order::fromJsonUtf8("{\"x\":" + deep + ",\"note\":\"n\"}")->note, "n");
  EXPECT_TRUE(
      failureOf([&] { Order::fromJsonUtf8("{\"note\":" + deep + "}"); }).startsWith("Conversion error"));
}

// ---------------------------------------------------------------------------------------------
// Empty and whole documents

TEST(OrderJson, EmptyObjectGivesEmptyOrder) {
  // Whitespace, including CR, LF and tab, is allowed around and inside the braces. Every field
  // keeps its default: empty text, an empty cart and 0.0.
  auto o = order(" \r\n\t{ } ");
  EXPECT_TRUE(o->cart.empty());
  EXPECT_TRUE(o->customerName.isEmpty());
  EXPECT_TRUE(o->customerPhoneNumber.isEmpty());
  EXPECT_TRUE(o->hashTokenFcm.isEmpty());
  EXPECT_TRUE(o->note.isEmpty());
  EXPECT_EQ(o->priceDiscount, 0.0);
}

// Unknown keys are ignored even when they hold nested values. Text fields take numbers or strings
// (id 7 becomes "7", a price 6 becomes "6"), and the double fields of the second line accept the
// strings "1" and "12".
TEST(OrderJson, RealisticOrderIsReadCompletely) {
  auto o = order(R"({
    "customer_name": "Maria Souza", "customer_phone_number": "11999990000", "hash_token_fcm": "tok",
    "note": "Sem cebola", "priceDiscount": 5.50, "unknown": {"deep": [1, 2]},
    "cart": [
      {"amount": 2, "price": 45.9, "note": "bem passado", "cartItemCode": "c1",
       "item": [{"id": 7, "name": "Pizza Grande", "amount": 1, "price": "39.90"}],
       "size": [{"id": 3, "item_id": "7", "name": "Grande"}, {"id": 4, "item_id": 8, "name": "Media"}],
       "additionals": [{"id": 15, "name": "Borda", "price": 6, "additional_category_id": 2},
                       {"id": 16, "name": "Bacon", "price": "0"}],
       "additionalsAmount": ["15_2", "16_1"],
       "option": [{"id": 30, "name": "Coca", "category_id": 9, "price": 0.00}],
       "optionAmount": ["30_1"]},
      {"amount": "1", "price": "12", "item": [{"id": "8", "name": "Suco"}]}
    ]})");
  EXPECT_EQ(o->customerName, "Maria Souza");
  EXPECT_EQ(o->customerPhoneNumber, "11999990000");
  EXPECT_EQ(o->hashTokenFcm, "tok");
  EXPECT_EQ(o->note, "Sem cebola");
  EXPECT_DOUBLE_EQ(o->priceDiscount, 5.5);
  ASSERT_EQ(o->cart.size(), 2u);

  const CartLine& first = o->cart[0];
  EXPECT_DOUBLE_EQ(first.amount, 2);
  EXPECT_DOUBLE_EQ(first.price, 45.9);
  EXPECT_EQ(first.note, "bem passado");
  EXPECT_EQ(first.cartItemCode, "c1");
  ASSERT_EQ(first.products.size(), 1u);
  EXPECT_EQ(first.products[0].id, "7");
  EXPECT_EQ(first.products[0].name, "Pizza Grande");
  EXPECT_EQ(first.products[0].amount, 1);
  // A price given as a string is kept exactly, trailing zero included.
  EXPECT_EQ(first.products[0].price, "39.90");
  ASSERT_EQ(first.sizes.size(), 2u);
  EXPECT_EQ(first.sizes[0].name, "Grande");
  // A numeric item_id 8 becomes the text "8".
  EXPECT_EQ(first.sizes[1].itemId, "8");
  ASSERT_EQ(first.additionals.size(), 2u);
  EXPECT_EQ(first.additionals[0].id, "15");
  EXPECT_EQ(first.additionals[0].price, "6");
  EXPECT_EQ(first.additionals[0].additionalCategoryId, "2");
  EXPECT_EQ(first.additionals[1].name, "Bacon");
  EXPECT_EQ(first.additionalAmounts, QStringList({"15_2", "16_1"}));
  ASSERT_EQ(first.options.size(), 1u);
  EXPECT_EQ(first.options[0].categoryId, "9");
  // A number keeps its written form, so 0.00 stays "0.00" and is not shortened.
  EXPECT_EQ(first.options[0].price, "0.00");
  EXPECT_EQ(first.optionAmounts, QStringList({"30_1"}));

  const CartLine& second = o->cart[1];
  EXPECT_DOUBLE_EQ(second.amount, 1);
  EXPECT_DOUBLE_EQ(second.price, 12);
  ASSERT_EQ(second.products.size(), 1u);
  EXPECT_EQ(second.products[0].name, "Suco");
  // Lists that are absent from a line stay empty.
  EXPECT_TRUE(second.sizes.empty());
  EXPECT_TRUE(second.additionals.empty());
  EXPECT_TRUE(second.additionalAmounts.isEmpty());
  EXPECT_TRUE(second.options.empty());
  EXPECT_TRUE(second.optionAmounts.isEmpty());
}

// ---------------------------------------------------------------------------------------------
// Every text property by its listed key and by its name in capitals

template <class C>
struct TextProperty {
  // The listed JSON key, which must be matched exactly.
  const char* key;
  // The property name. Its upper-case form must also reach the member.
  const char* name;
  // The QString member of C that must receive the value.
  QString C::*member;
};

// Reads one object whose members are given; keyOf picks the key written for each property.
template <class C>
void expectEveryTextProperty(const std::vector<TextProperty<C>>& properties,
                             const std::function<const C&(const QString& members)>& read) {
  // The first pass writes every listed key. The second writes every name in capitals, so
  // "CustomerName" becomes "CUSTOMERNAME".
  for (bool byName : {false, true}) {
    QStringList members;
    for (size_t i = 0; i < properties.size(); ++i) {
      const QString key = byName ? QString::fromLatin1(properties[i].name).toUpper() : properties[i].key;
      // Each property gets its own value v0, v1, and so on, so a value that lands in the wrong
      // member shows up as a mismatch.
      members << QStringLiteral("\"%1\":\"v%2\"").arg(key).arg(i);
    }
    // read must return a reference to an object that outlives the call. Each caller keeps the
    // parsed object in a variable captured from outside the lambda.
    const C& object = read(members.join(','));
    for (size_t i = 0; i < properties.size(); ++i)
      EXPECT_EQ(object.*properties[i].member, QStringLiteral("v%1").arg(i))
          << (byName ? "name " : "key ") << properties[i].name;
  }
}

// The name of note is "note" itself, so the second pass writes "NOTE".
TEST(OrderJson, EveryTextPropertyOfAnOrder) {
  std::unique_ptr<Order> o;
  expectEveryTextProperty<Order>(
      {{"customer_name", "CustomerName", &Order::customerName},
       {"customer_phone_number", "CustomerPhoneNumber", &Order::customerPhoneNumber},
       {"hash_token_fcm", "HashTokenFcm", &Order::hashTokenFcm},
       {"note", "note", &Order::note}},
      [&](const QString& m) -> const Order& {
        // The result is stored in o, declared outside the lambda, so the returned reference stays
        // valid after the lambda ends.
        o = Order::fromJson("{" + m + "}");
        return *o;
      });
}

TEST(OrderJson, EveryTextPropertyOfACartLine) {
  std::unique_ptr<Order> o;
  expectEveryTextProperty<CartLine>(
      {{"cartItemCode", "CartItemCode", &CartLine::cartItemCode}, {"note", "Note", &CartLine::note}},
      [&](const QString& m) -> const CartLine& {
        // The members go straight into the cart line object.
        o = orderWithLine(m);
        return o->cart.at(0);
      });
}

TEST(OrderJson, EveryTextPropertyOfAProduct) {
  std::unique_ptr<Order> o;
  expectEveryTextProperty<Product>(
      {{"category_id", "CategoryId", &Product::categoryId},
       {"company_id", "CompanyId", &Product::companyId},
       {"days_week", "DaysWeek", &Product::daysWeek},
       {"description", "Description", &Product::description},
       {"external_code", "ExternalCode", &Product::externalCode},
       {"flavor_amount", "FlavorAmount", &Product::flavorAmount},
       {"flavor_amount_min", "FlavorAmountMin", &Product::flavorAmountMin},
       {"free_shipping", "FreeShipping", &Product::freeShipping},
       {"hidden", "Hidden", &Product::hidden},
       {"hours", "Hours", &Product::hours},
       {"id", "Id", &Product::id},
       {"img", "Img", &Product::img},
       {"img_hidden", "ImgHidden", &Product::imgHidden},
       {"img_offer", "ImgOffer", &Product::imgOffer},
       {"is_unavailable_delivery", "IsUnavailableDelivery", &Product::isUnavailableDelivery},
       {"item_type", "ItemType", &Product::itemType},
       {"name", "Name", &Product::name},
       {"position", "Position", &Product::position},
       {"preparation_time", "PreparationTime", &Product::preparationTime},
       {"price", "Price", &Product::price},
       {"price_cost", "PriceCost", &Product::priceCost},
       {"price_offer", "PriceOffer", &Product::priceOffer},
       {"price_type", "PriceType", &Product::priceType},
       {"serve_people_amount", "ServePeopleAmount", &Product::servePeopleAmount},
       {"unit_measure_type", "UnitMeasureType", &Product::unitMeasureType},
       {"user_company_id", "UserCompanyId", &Product::userCompanyId}},
      [&](const QString& m) -> const Product& {
        // The members fill the single product object of the line.
        o = orderWithLine("", "{" + m + "}");
        return o->cart.at(0).products.at(0);
      });
}

TEST(OrderJson, EveryTextPropertyOfASize) {
  std::unique_ptr<Order> o;
  // The name of itemId is "item_id" itself, so the second pass expects "ITEM_ID" to match too.
  expectEveryTextProperty<ProductSize>({{"id", "Id", &ProductSize::id},
                                        {"item_id", "item_id", &ProductSize::itemId},
                                        {"company_id", "CompanyId", &ProductSize::companyId},
                                        {"category_id", "CategoryId", &ProductSize::categoryId},
                                        {"name", "Name", &ProductSize::name},
                                        {"price", "Price", &ProductSize::price}},
                                       [&](const QString& m) -> const ProductSize& {
                                         o = orderWithLine("", "{}", "{" + m + "}");
                                         return o->cart.at(0).sizes.at(0);
                                       });
}

// Additionals and options are both read into Additional, so the two lists share this table.
const std::vector<TextProperty<Additional>> kAdditionalProperties = {
    {"additional_category_id", "AdditionalCategoryId", &Additional::additionalCategoryId},
    {"category_id", "CategoryId", &Additional::categoryId},
    {"company_id", "CompanyId", &Additional::companyId},
    {"description", "Description", &Additional::description},
    {"external_code", "ExternalCode", &Additional::externalCode},
    {"hidden", "Hidden", &Additional::hidden},
    {"hide_free_name", "HideFreeName", &Additional::hideFreeName},
    {"id", "Id", &Additional::id},
    {"max", "Max", &Additional::max},
    {"name", "Name", &Additional::name},
    {"position", "Position", &Additional::position},
    {"price", "Price", &Additional::price},
    {"user_company_id", "UserCompanyId", &Additional::userCompanyId}};

TEST(OrderJson, EveryTextPropertyOfAnAdditionalAndAnOption) {
  std::unique_ptr<Order> o;
  expectEveryTextProperty<Additional>(kAdditionalProperties, [&](const QString& m) -> const Additional& {
    // The members go into the one additionals object.
    o = orderWithLine("", "{}", "{}", "{" + m + "}");
    return o->cart.at(0).additionals.at(0);
  });
  expectEveryTextProperty<Additional>(kAdditionalProperties, [&](const QString& m) -> const Additional& {
    // The option list is passed through cartMembers. The default additionals still hold one empty
    // object.
    o = orderWithLine("\"option\":[{" + m + "}]");
    return o->cart.at(0).options.at(0);
  });
}

TEST(OrderJson, EveryPropertyOfAnAddress) {
  std::unique_ptr<DeliveryAddress> a;
  expectEveryTextProperty<DeliveryAddress>({{"city", "City", &DeliveryAddress::city},
                                            {"city_id", "CityId", &DeliveryAddress::cityId},
                                            {"complement", "Complement", &DeliveryAddress::complement},
                                            {"district", "District", &DeliveryAddress::district},
                                            {"district_id", "DistrictId", &DeliveryAddress::districtId},
                                            {"number", "Number", &DeliveryAddress::number},
                                            {"reference", "Reference", &DeliveryAddress::reference},
                                            {"street", "Street", &DeliveryAddress::street},
                                            {"zip_code", "ZipCode", &DeliveryAddress::zipCode}},
                                           [&](const QString& m) -> const DeliveryAddress& {
                                             // The object is wrapped in quotes because fromColumn
                                             // drops the first and last character before parsing.
                                             a = DeliveryAddress::fromColumn("\"{" + m + "}\"");
                                             return *a;
                                           });
}

// Number fields follow the same rule as text fields. The second document spells the names in mixed
// case, such as "Price" and "aMoUnT", and all of them must still match.
TEST(OrderJson, NumberPropertiesByKeyAndByName) {
  for (const char* json :
       {R"({"priceDiscount":1.5,"cart":[{"amount":2,"price":3.5,"item":[{"amount":4}]}]})",
        R"({"PRICEDISCOUNT":1.5,"cart":[{"AMOUNT":2,"Price":3.5,"item":[{"aMoUnT":4}]}]})"}) {
    auto o = order(json);
    EXPECT_DOUBLE_EQ(o->priceDiscount, 1.5) << json;
    ASSERT_EQ(o->cart.size(), 1u);
    EXPECT_DOUBLE_EQ(o->cart[0].amount, 2) << json;
    EXPECT_DOUBLE_EQ(o->cart[0].price, 3.5) << json;
    ASSERT_EQ(o->cart[0].products.size(), 1u);
    EXPECT_EQ(o->cart[0].products[0].amount, 4) << json;
  }
}

// ---------------------------------------------------------------------------------------------
// Key matching

struct KeyCase {
  // The document to read.
  const char* json;
  // The expected customerName, or "" when no key should match.
  const char* customerName;
  // The expected note, or "" when no key should match.
  const char* note;
};

class KeyMatching : public ::testing::TestWithParam<KeyCase> {};

TEST_P(KeyMatching, OfAnOrder) {
  auto o = order(GetParam().json);
  EXPECT_EQ(o->customerName, QString::fromUtf8(GetParam().customerName)) << GetParam().json;
  EXPECT_EQ(o->note, QString::fromUtf8(GetParam().note)) << GetParam().json;
}

// Surrounding blanks or an escaped NUL in a key stop it from matching. When a key appears twice,
// the later one wins: a later null clears the value, and a later number 15 gives "15".
INSTANTIATE_TEST_SUITE_P(Keys, KeyMatching,
                         ::testing::Values(KeyCase{R"({"customer_name":"a"})", "a", ""},
                                           KeyCase{R"({"CustomerName":"a"})", "a", ""},
                                           KeyCase{R"({"CUSTOMERNAME":"a"})", "a", ""},
                                           KeyCase{R"({"customername":"a"})", "a", ""},
                                           // the listed key itself is matched exactly only
                                           KeyCase{R"({"Customer_Name":"a"})", "", ""},
                                           KeyCase{R"({"CUSTOMER_NAME":"a"})", "", ""},
                                           KeyCase{R"({"customer_name ":"a"," customer_name":"b"})", "", ""},
                                           KeyCase{R"({"customer_name\u0000":"a"})", "", ""},
                                           // only ASCII letters fold: a Kelvin sign is no K
                                           KeyCase{R"({"NOTE":"n","no\u212Ae":"x"})", "", "n"},
                                           // later keys win, whichever way they match
                                           KeyCase{R"({"customer_name":"a","CustomerName":"b"})", "b", ""},
                                           KeyCase{R"({"CUSTOMERNAME":"a","customer_name":"b"})", "b", ""},
                                           KeyCase{R"({"note":"a","Note":"b","nOtE":"c"})", "", "c"},
                                           KeyCase{R"({"customer_name":"a","customer_name":null})", "", ""},
                                           KeyCase{R"({"customer_name":"a","customer_name":15})", "15", ""}));

// List keys are matched only when spelled exactly as listed, unlike scalar properties. A
// misspelled key is skipped without error even for a non-list value, whereas "cart":"x" is a
// conversion error.
TEST(OrderJson, ListsAreReachedByTheirExactKeyOnly) {
  EXPECT_TRUE(order(R"({"Cart":[{}]})")->cart.empty());
  EXPECT_TRUE(order(R"({"CART":[{}]})")->cart.empty());
  // A differently spelled list key is skipped even when its value is no list at all.
  EXPECT_TRUE(order(R"({"Cart":"x"})")->cart.empty());
  auto o = order(
      R"({"cart":[{"Item":[{}],"ITEM":[{}],"Size":[{}],"Additionals":[{}],"Option":[{}],
          "AdditionalsAmount":["1_1"],"OptionAmount":["1_1"],"optionamount":["1_1"]}]})");
  ASSERT_EQ(o->cart.size(), 1u);
  const CartLine& line = o->cart[0];
  EXPECT_TRUE(line.products.empty());
  EXPECT_TRUE(line.sizes.empty());
  EXPECT_TRUE(line.additionals.empty());
  EXPECT_TRUE(line.options.empty());
  EXPECT_TRUE(line.additionalAmounts.isEmpty());
  EXPECT_TRUE(line.optionAmounts.isEmpty());
}

// A repeated list key replaces the earlier list whole instead of adding to it. Within the list,
// document order is kept.
TEST(OrderJson, ListsKeepDocumentOrderAndALaterListReplacesAnEarlierOne) {
  auto o = order(R"({"cart":[{"note":"x"}],
                     "cart":[{"note":"first","additionalsAmount":["1_1","2_3"],"additionalsAmount":["3_1"]},
                             {"note":"second"}]})");
  ASSERT_EQ(o->cart.size(), 2u);
  EXPECT_EQ(o->cart[0].note, "first");
  EXPECT_EQ(o->cart[1].note, "second");
  EXPECT_EQ(o->cart[0].additionalAmounts, QStringList({"3_1"}));
  // A later null leaves the cart empty.
  EXPECT_TRUE(order(R"({"cart":[{}],"cart":null})")->cart.empty());
}

// ---------------------------------------------------------------------------------------------
// Value conversion (each JSON value is written as it stands in the document)

struct TextCase {
  // The JSON value written into the document.
  const char* value;
  // The expected price text.
  const char* expected;
};

class TextConversion : public ::testing::TestWithParam<TextCase> {};

TEST_P(TextConversion, OfAnAdditionalsPrice) {
  // The value stands as the price of the line's one additional.
  auto o = orderWithLine("", "{}", "{}",
                         QStringLiteral("{\"price\":%1}").arg(QString::fromUtf8(GetParam().value)));
  const QString price = o->cart.at(0).additionals.at(0).price;
  EXPECT_EQ(price, QString::fromUtf8(GetParam().expected)) << GetParam().value;
  // null must give an empty string, not a literal "null" text.
  if (QByteArray(GetParam().value) == "null") {
    EXPECT_TRUE(price.isEmpty());
  }
}

// Numbers keep their exact written form, including exponents, -0.0, and digits beyond double
// precision. Strings are unescaped, surrogate pairs included, and booleans become "true" or
// "false". No markup or HTML is escaped.
INSTANTIATE_TEST_SUITE_P(
    Values, TextConversion,
    ::testing::Values(TextCase{"10", "10"}, TextCase{"\"10.50\"", "10.50"}, TextCase{"2.50", "2.50"},
                      TextCase{"-0.0", "-0.0"}, TextCase{"1E+2", "1E+2"},
                      TextCase{"12345678901234567890123", "12345678901234567890123"},
                      TextCase{"0.1000000000000000000001", "0.1000000000000000000001"}, TextCase{"\"\"", ""},
                      TextCase{"null", ""}, TextCase{"true", "true"}, TextCase{"false", "false"},
                      TextCase{"\"  a\\tb \"", "  a\tb "}, TextCase{"\"\\u00e9\\\"\\\\/\\/\"", "é\"\\//"},
                      TextCase{"\"\\ud83d\\ude00 Jo\xC3\xA3o\"", "\xF0\x9F\x98\x80 João"},
                      TextCase{"\"<b>*x*</b>\"", "<b>*x*</b>"}));

// The parser refuses numbers beyond the range of a double even though they stay text here.
TEST(OrderJson, NumberBeyondDoubleRangeIsRefused) {
  // 1e400 is beyond the range of a double.
  EXPECT_EQ(failureOf([] { order(R"({"note":1e400})"); }), kNotAnObject);
  // 400 nines under an unknown key are refused as well, so the check happens while parsing and not
  // only when a field is filled.
  EXPECT_EQ(failureOf([] { order(("{\"x\":" + std::string(400, '9') + "}").c_str()); }), kNotAnObject);
}

TEST(OrderJson, EscapedNulStaysInTheText) {
  auto o = order(R"({"customer_name":"a\u0000b"})");
  EXPECT_EQ(o->customerName, QString("a") + QChar(0) + "b");
}

struct NumberCase {
  // The JSON text spliced in as the value.
  const char* value;
  qint32 integer;  // as the product's amount
  double number;   // as the cart line's amount
};

class NumberConversion : public ::testing::TestWithParam<NumberCase> {};

// The same value is used for the cart line's amount and price (double), the product's amount
// (qint32), and the order's priceDiscount.
TEST_P(NumberConversion, IntegerAndFloat) {
  const QString value = QString::fromUtf8(GetParam().value);
  // For "3" this gives the line members "amount":3,"price":3 and the item {"amount":3}.
  auto o = orderWithLine("\"amount\":" + value + ",\"price\":" + value, "{\"amount\":" + value + "}");
  const CartLine& line = o->cart.at(0);
  EXPECT_EQ(line.products.at(0).amount, GetParam().integer) << GetParam().value;
  EXPECT_DOUBLE_EQ(line.amount, GetParam().number) << GetParam().value;
  EXPECT_DOUBLE_EQ(line.price, GetParam().number) << GetParam().value;
  auto discount = order(("{\"priceDiscount\":" + value + "}").toUtf8().constData());
  EXPECT_DOUBLE_EQ(discount->priceDiscount, GetParam().number) << GetParam().value;
}

constexpr qint32 kMax = std::numeric_limits<qint32>::max();
constexpr qint32 kMin = std::numeric_limits<qint32>::min();

// The integer reading takes whole decimal values within qint32, from numbers or strings, with a
// sign or leading zeros ("007" gives 7, "+4" gives 4). 2147483648 gives 0. The double reading
// refuses those string forms, so "007" gives 0.0. Fractions, blanks, commas, hex, NaN, Infinity,
// values that overflow or underflow, null and booleans give 0.
INSTANTIATE_TEST_SUITE_P(
    Values, NumberConversion,
    ::testing::Values(NumberCase{"3", 3, 3}, NumberCase{"\"3\"", 3, 3}, NumberCase{"-7", -7, -7},
                      NumberCase{"\"-7\"", -7, -7}, NumberCase{"0", 0, 0}, NumberCase{"2.5", 0, 2.5},
                      NumberCase{"\"2.5\"", 0, 2.5}, NumberCase{"2.50", 0, 2.5},
                      NumberCase{"\"10.50\"", 0, 10.5}, NumberCase{"\"3,5\"", 0, 0},
                      NumberCase{"1e2", 0, 100}, NumberCase{"\"1E-1\"", 0, 0.1}, NumberCase{"-0", 0, 0},
                      NumberCase{"2147483647", kMax, 2147483647.0},
                      NumberCase{"-2147483648", kMin, -2147483648.0},
                      NumberCase{"2147483648", 0, 2147483648.0}, NumberCase{"-2147483649", 0, -2147483649.0},
                      NumberCase{"99999999999999999999999", 0, 1e23}, NumberCase{"\"007\"", 7, 0},
                      NumberCase{"\"+4\"", 4, 0}, NumberCase{"\"\"", 0, 0}, NumberCase{"\" 3\"", 0, 0},
                      NumberCase{"\"3 \"", 0, 0}, NumberCase{"\"3.\"", 0, 0}, NumberCase{"\".5\"", 0, 0},
                      NumberCase{"\"0x10\"", 0, 0}, NumberCase{"\"abc\"", 0, 0}, NumberCase{"\"NaN\"", 0, 0},
                      NumberCase{"\"Infinity\"", 0, 0}, NumberCase{"\"-\"", 0, 0}, NumberCase{"1e-400", 0, 0},
                      NumberCase{"\"1e400\"", 0, 0}, NumberCase{"\"-1e400\"", 0, 0}, NumberCase{"null", 0, 0},
                      NumberCase{"true", 0, 0}, NumberCase{"false", 0, 0}));

// The regional decimal separator must not leak into reading: a comma never makes a number.
TEST(OrderJson, FloatReadingIgnoresTheProcessLocale) {
  // The name returned by setlocale is copied at once, because a later setlocale call may overwrite
  // it.
  const char* previous = std::setlocale(LC_NUMERIC, nullptr);
  const std::string saved = previous ? previous : "C";
  for (const char* name : {"pt_BR.UTF-8", "de_DE.UTF-8", "fr_FR.UTF-8"}) {
    // Locales not installed on the machine are skipped, so on some systems the loop checks
    // nothing.
    if (!std::setlocale(LC_NUMERIC, name)) continue;
    EXPECT_DOUBLE_EQ(order(R"({"priceDiscount":"10.50"})")->priceDiscount, 10.5) << name;
    EXPECT_EQ(order(R"({"priceDiscount":"10,50"})")->priceDiscount, 0.0) << name;
  }
  // The saved locale is restored so that later tests run under it.
  std::setlocale(LC_NUMERIC, saved.c_str());
}

// ---------------------------------------------------------------------------------------------
// Structure where a scalar is expected, and odd list contents

struct ConversionErrorCase {
  // The document to read.
  const char* json;
  // The path expected after "Conversion error at", such as cart[1].amount.
  const char* where;
};

class ConversionError : public ::testing::TestWithParam<ConversionErrorCase> {};

// The path always uses the listed key, even when the document used the name. For example
// "CustomerName":[] reports customer_name, and "NAME" reports name. Indices count from zero.
TEST_P(ConversionError, FailsTheWholeReadingAndSaysWhere) {
  const QString message = failureOf([] { order(GetParam().json); });
  EXPECT_TRUE(message.startsWith(QStringLiteral("Conversion error at \"%1\"").arg(GetParam().where)))
      << GetParam().json << " -> " << message.toStdString();
}

// Besides objects or arrays where a scalar is expected, a list given as a non-list value fails,
// and so does a list element that is neither an object nor null (or, in the amount lists, neither
// a scalar nor null).
INSTANTIATE_TEST_SUITE_P(
    Values, ConversionError,
    ::testing::Values(
        ConversionErrorCase{R"({"customer_name":["a"]})", "customer_name"},
        ConversionErrorCase{R"({"CustomerName":[]})", "customer_name"},
        ConversionErrorCase{R"({"note":{"a":1}})", "note"},
        ConversionErrorCase{R"({"priceDiscount":[1]})", "priceDiscount"},
        ConversionErrorCase{R"({"priceDiscount":{}})", "priceDiscount"},
        ConversionErrorCase{R"({"cart":[{},{"amount":[2]}]})", "cart[1].amount"},
        ConversionErrorCase{R"({"cart":[{"item":[{},{},{"NAME":["x"]}]}]})", "cart[0].item[2].name"},
        ConversionErrorCase{R"({"cart":[{"item":[{"amount":{}}]}]})", "cart[0].item[0].amount"},
        ConversionErrorCase{R"({"cart":[{"size":[{"item_id":[]}]}]})", "cart[0].size[0].item_id"},
        ConversionErrorCase{R"({"cart":[{"option":[{"price":[1]}]}]})", "cart[0].option[0].price"},
        // a list that is no list, and list elements that are neither objects nor null
        ConversionErrorCase{R"({"cart":{}})", "cart"}, ConversionErrorCase{R"({"cart":"x"})", "cart"},
        ConversionErrorCase{R"({"cart":0})", "cart"}, ConversionErrorCase{R"({"cart":[1]})", "cart[0]"},
        ConversionErrorCase{R"({"cart":[{},"x"]})", "cart[1]"},
        ConversionErrorCase{R"({"cart":[[]]})", "cart[0]"},
        ConversionErrorCase{R"({"cart":[{"item":[true]}]})", "cart[0].item[0]"},
        ConversionErrorCase{R"({"cart":[{"additionalsAmount":"1_1"}]})", "cart[0].additionalsAmount"},
        ConversionErrorCase{R"({"cart":[{"optionAmount":[["1_1"]]}]})", "cart[0].optionAmount[0]"},
        ConversionErrorCase{R"({"cart":[{"optionAmount":["1_1",{}]}]})", "cart[0].optionAmount[1]"}));

TEST(OrderJson, AddressConversionErrorSaysWhere) {
  // The address path is the bare key, since the address has no enclosing list.
  EXPECT_TRUE(failureOf([] {
                DeliveryAddress::fromColumn(R"("{"street":["Rua A"]}")");
              }).startsWith("Conversion error at \"street\""));
}

TEST(OrderJson, EachDocumentFailsWithItsOwnKind) {
  // The kind, not the text, tells a caller which document was bad.
  const struct {
    // The label printed with each case.
    const char* name;
    std::function<void()> read;
    // The kind the thrown Error must carry.
    ErrorKind kind;
  } cases[] = {
      {"order no object", [] { order("[]"); }, ErrorKind::BadOrder},
      {"order conversion", [] { order(R"({"cart":[{"item":[{"amount":{}}]}]})"); }, ErrorKind::BadOrder},
      {"order bytes", [] { Order::fromJsonUtf8("{\"note\":\"\xC0\"}"); }, ErrorKind::BadOrder},
      {"address no object", [] { DeliveryAddress::fromColumn(R"("[]")"); }, ErrorKind::BadAddress},
      {"address conversion", [] { DeliveryAddress::fromColumn(R"("{"street":["Rua A"]}")"); },
       ErrorKind::BadAddress},
      {"address bytes", [] { DeliveryAddress::fromColumnUtf8(R"("{"number":{}}")"); }, ErrorKind::BadAddress},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      c.read();
      // Runs only when read threw nothing.
      ADD_FAILURE() << "no error";
    } catch (const Error& e) {
      EXPECT_EQ(e.kind(), c.kind) << e.message().toStdString();
    }
  }
}

// Null list elements are skipped and a null list holds nothing. The cart [null, {...}, null]
// therefore gives exactly one line.
TEST(OrderJson, NullListsAndNullElementsHoldNothing) {
  auto o = order(R"({"cart":[null,{"item":null,"size":[null,{"name":"G"},null],"additionals":null,
                     "additionalsAmount":[null,"15_2"],"option":[null],"optionAmount":null},null]})");
  ASSERT_EQ(o->cart.size(), 1u);
  const CartLine& line = o->cart[0];
  EXPECT_TRUE(line.products.empty());
  ASSERT_EQ(line.sizes.size(), 1u);
  EXPECT_EQ(line.sizes[0].name, "G");
  EXPECT_TRUE(line.additionals.empty());
  EXPECT_EQ(line.additionalAmounts, QStringList({"15_2"}));
  EXPECT_TRUE(line.options.empty());
  EXPECT_TRUE(line.optionAmounts.isEmpty());
  EXPECT_TRUE(order(R"({"cart":null})")->cart.empty());
}

TEST(OrderJson, QuantityEntriesTakeNumbersAndWordsAsWritten) {
  // Amount entries keep numbers as written and booleans as "true". An empty string is kept as an
  // entry.
  auto o = order(R"({"cart":[{"additionalsAmount":[15, 2.50, "15_2", true],"optionAmount":[""]}]})");
  EXPECT_EQ(o->cart.at(0).additionalAmounts, QStringList({"15", "2.50", "15_2", "true"}));
  EXPECT_EQ(o->cart.at(0).optionAmounts, QStringList({""}));
}

// ---------------------------------------------------------------------------------------------
// The delivery address column

struct AddressCase {
  const char* column;  // UTF-8
  const char* street;  // expected street, or null for "not a valid Object"
};

class AddressColumn : public ::testing::TestWithParam<AddressCase> {};

// Each column goes through both the text and the byte reader. A null street means the reading must
// fail with the fixed message. Otherwise, every address field other than street must stay empty.
TEST_P(AddressColumn, DropsOneCharacterEachSide) {
  const QByteArray column(GetParam().column);
  for (bool bytes : {false, true}) {
    std::unique_ptr<DeliveryAddress> a;
    const QString failure = failureOf([&] {
      a = bytes ? DeliveryAddress::fromColumnUtf8(column)
                : DeliveryAddress::fromColumn(QString::fromUtf8(column));
    });
    if (!GetParam().street) {
      EXPECT_EQ(failure, kNotAnObject) << GetParam().column;
      // Skips the field checks, as no address was read.
      continue;
    }
    // Stops this pass when reading failed, printing the failure message.
    ASSERT_TRUE(a) << GetParam().column << " " << failure.toStdString();
    EXPECT_EQ(a->street, QString::fromUtf8(GetParam().street)) << GetParam().column;
    EXPECT_TRUE(a->city.isEmpty() && a->cityId.isEmpty() && a->complement.isEmpty() &&
                a->district.isEmpty() && a->districtId.isEmpty() && a->number.isEmpty() &&
                a->reference.isEmpty() && a->zipCode.isEmpty());
  }
}

// The first and last characters are dropped whatever they are, and a multi-byte character counts
// as one. "  {}  " leaves " {} ", which parses. "\"\"" leaves nothing, and ""Rua"" leaves a string
// instead of an object.
INSTANTIATE_TEST_SUITE_P(
    Columns, AddressColumn,
    ::testing::Values(AddressCase{R"("{"street":"Rua A"}")", "Rua A"},
                      AddressCase{R"([{"street":"Rua A"}])", "Rua A"},
                      AddressCase{R"(x{"STREET":"Rua A"}y)", "Rua A"}, AddressCase{R"(  {}  )", ""},
                      AddressCase{"\xC3\xA9{\"street\":\"Pra\xC3\xA7"
                                  "a\"}\xE2\x82\xAC",
                                  "Praça"},
                      AddressCase{"\xF0\x9F\x98\x80{\"street\":\"a\"}\xF0\x9F\x98\x80", "a"},
                      // the first and last characters are dropped unseen: a bare object loses its braces
                      AddressCase{R"({"street":"Rua A"})", nullptr}, AddressCase{"", nullptr},
                      AddressCase{"x", nullptr}, AddressCase{"{}", nullptr}, AddressCase{"\"\"", nullptr},
                      AddressCase{R"("[]")", nullptr}, AddressCase{R"(""Rua"")", nullptr}));

TEST(OrderJson, AddressBytesDropStrayBytesOneByOne) {
  // Bytes that are not valid UTF-8 at either end do not stop the byte reader, which still finds
  // the object between them.
  auto a = DeliveryAddress::fromColumnUtf8("\xFF{\"street\":\"a\"}\x80");
  EXPECT_EQ(a->street, "a");
  a = DeliveryAddress::fromColumnUtf8("\xE2\x82{\"number\":12}\xC3");
  // The number 12 is read as the text "12".
  EXPECT_EQ(a->number, "12");
}

}  // namespace
