/*
 * Turns order and delivery-address JSON documents into the records of order.h. readDocument parses
 * the whole text with rapidjson and hands the root object to readObject, which looks up each key
 * in a per-record table of Field entries. Each entry's store function converts the value into one
 * member or, for a list, calls readObjectList or readTextList, which go on with the element's own
 * table. A Where chain on the stack follows this descent, so that a conversion error can name the
 * path and the error kind set at the root. Scalars are lenient: null gives empty text or zero, and
 * an unreadable number gives 0; an array or object where a scalar is expected throws, and so does
 * a non-object element in an object list.
 */
#include "orders/order.h"

#include <rapidjson/document.h>

#include <charconv>
#include <cmath>
#include <cstring>
#include <string_view>

#include "common/error.h"

namespace impresso {
namespace {

using rapidjson::Value;

// Numbers stay text as written (2.50 keeps its zero); bad UTF-8 is refused; the iterative parser
// keeps a deeply nested hostile document from exhausting the stack.
constexpr unsigned kParseFlags = rapidjson::kParseNumbersAsStringsFlag |
                                 rapidjson::kParseValidateEncodingFlag | rapidjson::kParseIterativeFlag;

// Every failure to get a JSON object from the input ends here: a NUL byte, a parse error (bad
// UTF-8 included) or a root that is not an object.
[[noreturn]] void notAnObject(ErrorKind document) {
  throw Error(document, QStringLiteral("The input value is not a valid Object"));
}

// Where a value sits in the document, kept on the stack and spelled out only for an error. The
// root stands for the whole document and says which one it is.
struct Where {
  // The enclosing position; it is null only at the root, which ends the chain.
  const Where* up = nullptr;
  const char* key = nullptr;  // the property's listed key, or null for a list element or the root
  // The element's position in its list, or -1 when the position is a property or the root.
  qsizetype index = -1;
  ErrorKind document = ErrorKind::Failure;  // at the root: the kind of error the document fails with
};

// Builds the path from the innermost position outward and stops before the root, so the root adds
// nothing. For the note of a cart's first line, the chain note, [0], cart gives "note", then
// "[0].note" (with a dot, because the parent is not the root), then "cart[0].note".
QString pathText(const Where& where) {
  QString text;
  for (const Where* w = &where; w->up; w = w->up) {
    if (w->key) {
      text.prepend(QLatin1String(w->key));
      if (w->up->up) text.prepend(QLatin1Char('.'));
    } else if (w->index >= 0) {
      text.prepend(QStringLiteral("[%1]").arg(w->index));
    }
  }
  return text;
}

// Only arrays, objects, booleans and strings reach this point: numbers are parsed as strings and
// null never fails a conversion, so "a text" covers both texts and numbers.
const char* kindText(const Value& v) {
  if (v.IsArray()) return "an array";
  if (v.IsObject()) return "an object";
  if (v.IsBool()) return "true or false";
  return "a text";
}

// The error kind comes from the root of the chain, so the same readers serve both documents and
// each document fails with its own kind.
[[noreturn]] void conversionError(const Where& where, const Value& v, const char* expected) {
  const Where* root = &where;
  while (root->up) root = root->up;
  throw Error(root->document,
              QStringLiteral("Conversion error at \"%1\": %2 was expected, the document holds %3")
                  .arg(pathText(where), QLatin1String(expected), QLatin1String(kindText(v))));
}

// Valid only for a string value; the view points into the document and does not outlive it.
std::string_view bytesOf(const Value& v) { return {v.GetString(), v.GetStringLength()}; }

// Text of a scalar: strings and numbers as written, true/false as those words, null as empty.
QString toText(const Value& v, const Where& where) {
  if (v.IsString()) return QString::fromUtf8(v.GetString(), qsizetype(v.GetStringLength()));
  if (v.IsNull()) return QString();
  if (v.IsBool()) return v.GetBool() ? QStringLiteral("true") : QStringLiteral("false");
  // Only an array or an object is left at this point.
  conversionError(where, v, "a text");
}

// A decimal integer (optional sign, digits only) within 32 bits; anything else is 0.
qint32 integerOf(std::string_view s) {
  bool negative = false;
  if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
    negative = s.front() == '-';
    s.remove_prefix(1);
  }
  // A lone sign is 0, like an empty text.
  if (s.empty()) return 0;
  for (char c : s)
    if (c < '0' || c > '9') return 0;
  qint64 value = 0;
  for (char c : s) {
    value = value * 10 + (c - '0');
    // Stopping as soon as the value passes 2^31 keeps qint64 from overflowing on long digit
    // strings. 2^31 itself is let through because it is valid once negated.
    if (value > qint64(1) << 31) return 0;
  }
  if (negative) value = -value;
  // Only a positive 2^31 is caught here: "-2147483648" gives the minimum, while "2147483648" gives
  // 0.
  if (value > 2147483647) return 0;
  return qint32(value);
}

// True when the text is a number in JSON syntax: -?(0|[1-9][0-9]*)(.[0-9]+)?([eE][+-]?[0-9]+)?
bool isJsonNumber(std::string_view s) {
  size_t i = 0;
  auto digits = [&] {
    size_t start = i;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i;
    return i > start;
  };
  if (i < s.size() && s[i] == '-') ++i;
  // A leading 0 takes no more integer digits. In "012" the scan stops before the 1, so the final
  // check fails.
  if (i < s.size() && s[i] == '0') {
    ++i;
  } else if (!digits()) {
    return false;
  }
  if (i < s.size() && s[i] == '.') {
    ++i;
    if (!digits()) return false;
  }
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    if (!digits()) return false;
  }
  // Any characters left over refuse the whole text, for example a space after "1".
  return i == s.size();
}

// Independent of the regional settings: "3,5" is no number whatever the locale says.
double floatOf(std::string_view s) {
  // The syntax check also keeps out forms that from_chars would take, such as "inf" or "nan".
  if (!isJsonNumber(s)) return 0;
  double value = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  // A text out of range, such as 1e400, fails with an error code and gives 0.
  if (ec != std::errc() || end != s.data() + s.size() || !std::isfinite(value)) return 0;
  return value + 0.0;  // no negative zero
}

// Integers come from the same text as other numbers, so "2.5" or "1e3" gives 0 rather than a
// rounded value. Here and in toFloat, a boolean gives 0 even when it is true.
qint32 toInteger(const Value& v, const Where& where) {
  if (v.IsString()) return integerOf(bytesOf(v));
  if (v.IsNull() || v.IsBool()) return 0;
  conversionError(where, v, "a number");
}

double toFloat(const Value& v, const Where& where) {
  if (v.IsString()) return floatOf(bytesOf(v));
  if (v.IsNull() || v.IsBool()) return 0;
  conversionError(where, v, "a number");
}

// One property of a record: how to find it among the document's keys and how to store its value.
template <class C>
struct Field {
  const char* key;   // the key the document uses
  const char* name;  // the property's name, matched ignoring ASCII case for non-lists
  // A list is found only by its exact key; findField skips lists in the pass that ignores case.
  bool list;
  // Converts the value into the record and throws on a value of the wrong shape; the Where names
  // the property for that error.
  void (*store)(C&, const Value&, const Where&);
};

// Each store function is made from a pointer to one member, so every table entry stays a plain
// function pointer, as the capture-less lambdas of the list entries are too.
template <class C, QString C::*Member>
void text(C& o, const Value& v, const Where& w) {
  o.*Member = toText(v, w);
}
template <class C, qint32 C::*Member>
void integer(C& o, const Value& v, const Where& w) {
  o.*Member = toInteger(v, w);
}
template <class C, double C::*Member>
void number(C& o, const Value& v, const Where& w) {
  o.*Member = toFloat(v, w);
}

bool equalsExactly(std::string_view a, const char* b) { return a == std::string_view(b); }

// Folds ASCII letters only; every other byte, including those of UTF-8 sequences, must match
// exactly.
bool equalsIgnoringAsciiCase(std::string_view a, const char* b) {
  std::string_view bv(b);
  if (a.size() != bv.size()) return false;
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
  for (size_t i = 0; i < a.size(); ++i)
    if (lower(a[i]) != lower(bv[i])) return false;
  return true;
}

// The exact pass comes first, so a key that is some field's listed key always goes to that field.
// The second pass compares with the property name, not the key: "customername" reaches
// customerName, while "CUSTOMER_NAME" matches nothing.
template <class C, size_t N>
const Field<C>* findField(const Field<C> (&fields)[N], std::string_view key) {
  for (const auto& f : fields)
    if (equalsExactly(key, f.key)) return &f;
  for (const auto& f : fields)
    if (!f.list && equalsIgnoringAsciiCase(key, f.name)) return &f;
  return nullptr;
}

// Keys in document order, so a later duplicate overwrites an earlier one; unknown keys are skipped.
template <class C, size_t N>
void readObject(C& object, const Value& v, const Field<C> (&fields)[N], const Where& where) {
  for (auto m = v.MemberBegin(); m != v.MemberEnd(); ++m) {
    if (const Field<C>* f = findField(fields, bytesOf(m->name))) {
      // The position takes the listed key even when the document spelled it another way, so an
      // error names the field as the table lists it.
      const Where here{&where, f->key};
      f->store(object, m->value, here);
    }
  }
}

// Null elements are skipped: they hold nothing to print. Any other non-object element fails the
// reading rather than silently dropping a line of the order.
template <class E, size_t N>
void readObjectList(std::vector<E>& list, const Value& v, const Field<E> (&fields)[N], const Where& where) {
  // Filling a local vector and moving it in at the end leaves the record's list untouched if an
  // element throws. A null empties the list, and a second occurrence of the key replaces the list
  // as a whole instead of adding to it.
  std::vector<E> result;
  if (!v.IsNull()) {
    if (!v.IsArray()) conversionError(where, v, "a list");
    result.reserve(v.Size());
    for (rapidjson::SizeType i = 0; i < v.Size(); ++i) {
      const Value& element = v[i];
      if (element.IsNull()) continue;
      // The index counts every element written, nulls included, so [3] is the fourth element of
      // the document even when an earlier one was skipped.
      Where here{&where, nullptr, qsizetype(i)};
      if (!element.IsObject()) conversionError(here, element, "an object");
      // Adds a default record that readObject then fills; keys the table does not know leave its
      // members at their defaults.
      readObject(result.emplace_back(), element, fields, here);
    }
  }
  list = std::move(result);
}

// Like readObjectList, but each element is a scalar read with toText: a number element keeps its
// written text, true and false become those words, and an array or object element fails.
void readTextList(QStringList& list, const Value& v, const Where& where) {
  QStringList result;
  if (!v.IsNull()) {
    if (!v.IsArray()) conversionError(where, v, "a list");
    result.reserve(v.Size());
    for (rapidjson::SizeType i = 0; i < v.Size(); ++i) {
      const Value& element = v[i];
      if (element.IsNull()) continue;
      result.append(toText(element, Where{&where, nullptr, qsizetype(i)}));
    }
  }
  list = std::move(result);
}

// Every product property except amount is kept as text, prices included. amount goes through
// integerOf, so a fractional amount is 0.
const Field<Product> kProductFields[] = {
    {"amount", "Amount", false, integer<Product, &Product::amount>},
    {"category_id", "CategoryId", false, text<Product, &Product::categoryId>},
    {"company_id", "CompanyId", false, text<Product, &Product::companyId>},
    {"days_week", "DaysWeek", false, text<Product, &Product::daysWeek>},
    {"description", "Description", false, text<Product, &Product::description>},
    {"external_code", "ExternalCode", false, text<Product, &Product::externalCode>},
    {"flavor_amount", "FlavorAmount", false, text<Product, &Product::flavorAmount>},
    {"flavor_amount_min", "FlavorAmountMin", false, text<Product, &Product::flavorAmountMin>},
    {"free_shipping", "FreeShipping", false, text<Product, &Product::freeShipping>},
    {"hidden", "Hidden", false, text<Product, &Product::hidden>},
    {"hours", "Hours", false, text<Product, &Product::hours>},
    {"id", "Id", false, text<Product, &Product::id>},
    {"img", "Img", false, text<Product, &Product::img>},
    {"img_hidden", "ImgHidden", false, text<Product, &Product::imgHidden>},
    {"img_offer", "ImgOffer", false, text<Product, &Product::imgOffer>},
    {"is_unavailable_delivery", "IsUnavailableDelivery", false,
     text<Product, &Product::isUnavailableDelivery>},
    {"item_type", "ItemType", false, text<Product, &Product::itemType>},
    {"name", "Name", false, text<Product, &Product::name>},
    {"position", "Position", false, text<Product, &Product::position>},
    {"preparation_time", "PreparationTime", false, text<Product, &Product::preparationTime>},
    {"price", "Price", false, text<Product, &Product::price>},
    {"price_cost", "PriceCost", false, text<Product, &Product::priceCost>},
    {"price_offer", "PriceOffer", false, text<Product, &Product::priceOffer>},
    {"price_type", "PriceType", false, text<Product, &Product::priceType>},
    {"serve_people_amount", "ServePeopleAmount", false, text<Product, &Product::servePeopleAmount>},
    {"unit_measure_type", "UnitMeasureType", false, text<Product, &Product::unitMeasureType>},
    {"user_company_id", "UserCompanyId", false, text<Product, &Product::userCompanyId>},
};

// The name of itemId is spelled like its key, so this property matches "item_id" in any letter
// case, but "ItemId" matches nothing.
const Field<ProductSize> kSizeFields[] = {
    {"id", "Id", false, text<ProductSize, &ProductSize::id>},
    {"item_id", "item_id", false, text<ProductSize, &ProductSize::itemId>},
    {"company_id", "CompanyId", false, text<ProductSize, &ProductSize::companyId>},
    {"category_id", "CategoryId", false, text<ProductSize, &ProductSize::categoryId>},
    {"name", "Name", false, text<ProductSize, &ProductSize::name>},
    {"price", "Price", false, text<ProductSize, &ProductSize::price>},
};

// Shared by the additionals list and the option list of a cart line.
const Field<Additional> kAdditionalFields[] = {
    {"additional_category_id", "AdditionalCategoryId", false,
     text<Additional, &Additional::additionalCategoryId>},
    {"category_id", "CategoryId", false, text<Additional, &Additional::categoryId>},
    {"company_id", "CompanyId", false, text<Additional, &Additional::companyId>},
    {"description", "Description", false, text<Additional, &Additional::description>},
    {"external_code", "ExternalCode", false, text<Additional, &Additional::externalCode>},
    {"hidden", "Hidden", false, text<Additional, &Additional::hidden>},
    {"hide_free_name", "HideFreeName", false, text<Additional, &Additional::hideFreeName>},
    {"id", "Id", false, text<Additional, &Additional::id>},
    {"max", "Max", false, text<Additional, &Additional::max>},
    {"name", "Name", false, text<Additional, &Additional::name>},
    {"position", "Position", false, text<Additional, &Additional::position>},
    {"price", "Price", false, text<Additional, &Additional::price>},
    {"user_company_id", "UserCompanyId", false, text<Additional, &Additional::userCompanyId>},
};

// Six of the cart line's properties are lists and are found only by their exact keys; amount and
// price are read as floating-point numbers.
const Field<CartLine> kCartFields[] = {
    {"additionals", "Additionals", true,
     [](CartLine& o, const Value& v, const Where& w) {
       readObjectList(o.additionals, v, kAdditionalFields, w);
     }},
    {"additionalsAmount", "AdditionalsAmount", true,
     [](CartLine& o, const Value& v, const Where& w) { readTextList(o.additionalAmounts, v, w); }},
    {"option", "option", true,
     [](CartLine& o, const Value& v, const Where& w) { readObjectList(o.options, v, kAdditionalFields, w); }},
    {"optionAmount", "optionAmount", true,
     [](CartLine& o, const Value& v, const Where& w) { readTextList(o.optionAmounts, v, w); }},
    {"amount", "Amount", false, number<CartLine, &CartLine::amount>},
    {"cartItemCode", "CartItemCode", false, text<CartLine, &CartLine::cartItemCode>},
    {"item", "Item", true,
     [](CartLine& o, const Value& v, const Where& w) { readObjectList(o.products, v, kProductFields, w); }},
    {"size", "size", true,
     [](CartLine& o, const Value& v, const Where& w) { readObjectList(o.sizes, v, kSizeFields, w); }},
    {"note", "Note", false, text<CartLine, &CartLine::note>},
    {"price", "Price", false, number<CartLine, &CartLine::price>},
};

// cart is the order's only list and priceDiscount its only number; the other properties are read
// as text.
const Field<Order> kOrderFields[] = {
    {"cart", "Cart", true,
     [](Order& o, const Value& v, const Where& w) { readObjectList(o.cart, v, kCartFields, w); }},
    {"customer_name", "CustomerName", false, text<Order, &Order::customerName>},
    {"customer_phone_number", "CustomerPhoneNumber", false, text<Order, &Order::customerPhoneNumber>},
    {"hash_token_fcm", "HashTokenFcm", false, text<Order, &Order::hashTokenFcm>},
    {"note", "note", false, text<Order, &Order::note>},
    {"priceDiscount", "priceDiscount", false, number<Order, &Order::priceDiscount>},
};

// Every address property is read as text, so a number written as a JSON number keeps its digits as
// written.
const Field<DeliveryAddress> kAddressFields[] = {
    {"city", "City", false, text<DeliveryAddress, &DeliveryAddress::city>},
    {"city_id", "CityId", false, text<DeliveryAddress, &DeliveryAddress::cityId>},
    {"complement", "Complement", false, text<DeliveryAddress, &DeliveryAddress::complement>},
    {"district", "District", false, text<DeliveryAddress, &DeliveryAddress::district>},
    {"district_id", "DistrictId", false, text<DeliveryAddress, &DeliveryAddress::districtId>},
    {"number", "Number", false, text<DeliveryAddress, &DeliveryAddress::number>},
    {"reference", "Reference", false, text<DeliveryAddress, &DeliveryAddress::reference>},
    {"street", "Street", false, text<DeliveryAddress, &DeliveryAddress::street>},
    {"zip_code", "ZipCode", false, text<DeliveryAddress, &DeliveryAddress::zipCode>},
};

// Shared by both documents: the field table picks the record, and kind gives the error kind of
// every failure.
template <class C, size_t N>
std::unique_ptr<C> readDocument(const char* data, size_t size, const Field<C> (&fields)[N], ErrorKind kind) {
  // The parser takes a NUL byte for the end of the input; JSON never holds a raw one, so refuse it
  // instead of reading only the part before it.
  if (std::memchr(data, 0, size)) notAnObject(kind);
  rapidjson::Document document;
  // Parsing by explicit size keeps within the given range, which lets fromColumnUtf8 pass a slice
  // of a larger buffer.
  document.Parse<kParseFlags>(data, size);
  if (document.HasParseError() || !document.IsObject()) notAnObject(kind);
  auto object = std::make_unique<C>();
  // The root position carries the kind that conversionError reports. It has no key and no index,
  // so paths start below it.
  const Where root{.document = kind};
  readObject(*object, document, fields, root);
  return object;
}

// Length in bytes of the UTF-8 sequence starting at s[i], as its lead byte announces it, cut
// short at the first byte that is no continuation byte (a stray byte counts as one).
qsizetype sequenceLength(const QByteArray& s, qsizetype i) {
  // The caller passes i < s.size(). Lead bytes 0xF8 to 0xFF and continuation bytes announce
  // nothing and count as one byte.
  const uchar lead = uchar(s[i]);
  const qsizetype announced = lead >= 0xF0 && lead <= 0xF7   ? 4
                              : lead >= 0xE0 && lead <= 0xEF ? 3
                              : lead >= 0xC0 && lead <= 0xDF ? 2
                                                             : 1;
  qsizetype n = 1;
  while (n < announced && i + n < s.size() && (uchar(s[i + n]) & 0xC0) == 0x80) ++n;
  return n;
}

}  // namespace

// The text goes through UTF-8, so both entry points share one parser.
std::unique_ptr<Order> Order::fromJson(const QString& text) { return fromJsonUtf8(text.toUtf8()); }

std::unique_ptr<Order> Order::fromJsonUtf8(const QByteArray& utf8) {
  return readDocument(utf8.constData(), size_t(utf8.size()), kOrderFields, ErrorKind::BadOrder);
}

std::unique_ptr<DeliveryAddress> DeliveryAddress::fromColumn(const QString& text) {
  // Characters, not UTF-16 units: a character outside the BMP is dropped whole.
  qsizetype begin = 0, end = text.size();
  // A high surrogate followed by a low one is one character and both units are dropped; any other
  // first unit is dropped alone. A text of one character leaves nothing, and the empty input then
  // fails as not a valid object.
  if (begin < end)
    begin += (end - begin >= 2 && text[0].isHighSurrogate() && text[1].isLowSurrogate()) ? 2 : 1;
  if (begin < end)
    end -= (end - begin >= 2 && text[end - 1].isLowSurrogate() && text[end - 2].isHighSurrogate()) ? 2 : 1;
  const QByteArray inner = text.mid(begin, end - begin).toUtf8();
  return readDocument(inner.constData(), size_t(inner.size()), kAddressFields, ErrorKind::BadAddress);
}

std::unique_ptr<DeliveryAddress> DeliveryAddress::fromColumnUtf8(const QByteArray& utf8) {
  qsizetype begin = 0, end = utf8.size();
  // The first character spans only as many bytes as its sequence really has, so a broken lead
  // drops just the bytes it covers.
  if (begin < end) begin += sequenceLength(utf8, 0);
  if (begin < end) {
    // The last character starts at the nearest lead byte within four bytes whose sequence ends
    // exactly at the end; otherwise the last byte alone is a stray one.
    qsizetype drop = 1;
    // For a text ending in C3 A9, the scan passes A9, stops at the lead C3, whose sequence is 2
    // bytes long, and drops 2. A lead whose sequence is cut short, or no lead within four bytes,
    // leaves the drop at 1. The scan stops at begin, so it never reaches into the first dropped
    // character.
    for (qsizetype last = end - 1; last >= begin && end - last <= 4; --last) {
      if ((uchar(utf8[last]) & 0xC0) != 0x80) {
        if (sequenceLength(utf8, last) == end - last) drop = end - last;
        break;
      }
    }
    end -= drop;
  }
  return readDocument(utf8.constData() + begin, size_t(end - begin), kAddressFields, ErrorKind::BadAddress);
}

}  // namespace impresso
