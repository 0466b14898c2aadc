/*
 * Reads order and delivery-address JSON into entity objects through static field tables.
 * readDocument parses the whole input into a RapidJSON DOM with numbers kept as strings.
 * readObject then walks each object's members in document order, looks each key up in the type's
 * Field table, and calls that field's store function, which converts the value and calls a setter
 * or fills a nested list. Scalars pass through toText, toInteger or toFloat. A chain of Where
 * records on the stack tracks each value's position, so a conversion error can name a path such as
 * cart[1].price. The delivery readers first drop one character from each end of their input.
 */
#include "entities/entity_order.h"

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
constexpr unsigned kParseFlags =
    rapidjson::kParseNumbersAsStringsFlag | rapidjson::kParseValidateEncodingFlag | rapidjson::kParseIterativeFlag;

// Every refusal of the document as a whole gives this same message, whatever its cause.
[[noreturn]] void notAnObject() { throw Error(QStringLiteral("The input value is not a valid Object")); }

// Where a value sits in the document, kept on the stack and spelled out only for an error.
struct Where {
  const Where* up = nullptr;
  const char* key = nullptr;  // the property's listed key, or null for a list element
  qsizetype index = -1;
};

// The chain is walked from the innermost value outward, prepending each step. For example, "price"
// inside element 1 of "cart" builds "price", then "[1].price", then "cart[1].price". No dot is put
// before a top-level key.
QString pathText(const Where& where) {
  QString text;
  for (const Where* w = &where; w; w = w->up) {
    if (w->key) {
      text.prepend(QLatin1String(w->key));
      if (w->up) text.prepend(QLatin1Char('.'));
    } else if (w->index >= 0) {
      text.prepend(QStringLiteral("[%1]").arg(w->index));
    }
  }
  return text;
}

// Numbers arrive as strings under kParseNumbersAsStringsFlag, and nulls never reach a conversion
// error, so every other kind is reported as a text.
const char* kindText(const Value& v) {
  if (v.IsArray()) return "an array";
  if (v.IsObject()) return "an object";
  if (v.IsBool()) return "true or false";
  return "a text";
}

[[noreturn]] void conversionError(const Where& where, const Value& v, const char* expected) {
  throw Error(QStringLiteral("Conversion error at \"%1\": %2 was expected, the document holds %3")
                  .arg(pathText(where), QLatin1String(expected), QLatin1String(kindText(v))));
}

std::string_view bytesOf(const Value& v) { return {v.GetString(), v.GetStringLength()}; }

// Text of a scalar: strings and numbers as written, true/false as those words, null as empty.
QString toText(const Value& v, const Where& where) {
  // A number keeps its written form, so 2.50 stays "2.50".
  if (v.IsString()) return QString::fromUtf8(v.GetString(), qsizetype(v.GetStringLength()));
  if (v.IsNull()) return QString();
  if (v.IsBool()) return v.GetBool() ? QStringLiteral("true") : QStringLiteral("false");
  // Only an array or an object reaches this point.
  conversionError(where, v, "a text");
}

// A decimal integer (optional sign, digits only) within 32 bits; anything else is 0.
qint32 integerOf(std::string_view s) {
  bool negative = false;
  if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
    negative = s.front() == '-';
    s.remove_prefix(1);
  }
  if (s.empty()) return 0;
  // Any byte other than a digit, after an optional sign, makes the whole value 0: "1.0", "1e3" and
  // "-" all give 0, while "+12" gives 12.
  for (char c : s)
    if (c < '0' || c > '9') return 0;
  qint64 value = 0;
  for (char c : s) {
    value = value * 10 + (c - '0');
    // The bound 2^31 stops the loop long before qint64 can overflow. It still lets "-2147483648"
    // through, while "2147483648" passes here and is refused after the sign.
    if (value > qint64(1) << 31) return 0;
  }
  if (negative) value = -value;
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
  // A leading zero must stand alone, so "01" is rejected by the final length check and "-.5" by
  // the missing integer digits.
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
    // An exponent needs at least one digit: "1e" and "1e+" are rejected.
    if (!digits()) return false;
  }
  return i == s.size();
}

// Independent of the regional settings: "3,5" is no number whatever the locale says.
double floatOf(std::string_view s) {
  if (!isJsonNumber(s)) return 0;
  double value = 0;
  // from_chars ignores the locale. A value out of range, such as "1e999", sets ec and so gives 0.
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  if (ec != std::errc() || end != s.data() + s.size() || !std::isfinite(value)) return 0;
  // Adding 0.0 turns -0.0 into +0.0.
  return value + 0.0;  // no negative zero
}

qint32 toInteger(const Value& v, const Where& where) {
  if (v.IsString()) return integerOf(bytesOf(v));
  // null and both booleans read as 0, true included.
  if (v.IsNull() || v.IsBool()) return 0;
  conversionError(where, v, "a number");
}

double toFloat(const Value& v, const Where& where) {
  if (v.IsString()) return floatOf(bytesOf(v));
  if (v.IsNull() || v.IsBool()) return 0;
  conversionError(where, v, "a number");
}

template <class C>
struct Field {
  const char* key;   // the key the document uses
  // Lists are matched by their exact key only, never by name.
  const char* name;  // the property's name, matched ignoring ASCII case for non-lists
  bool list;
  void (*store)(C&, const Value&, const Where&);
};

template <class C, void (C::*Set)(const QString&)>
void text(C& o, const Value& v, const Where& w) {
  (o.*Set)(toText(v, w));
}
template <class C, void (C::*Set)(qint32)>
void integer(C& o, const Value& v, const Where& w) {
  (o.*Set)(toInteger(v, w));
}
template <class C, void (C::*Set)(double)>
void number(C& o, const Value& v, const Where& w) {
  (o.*Set)(toFloat(v, w));
}

bool equalsExactly(std::string_view a, const char* b) { return a == std::string_view(b); }

bool equalsIgnoringAsciiCase(std::string_view a, const char* b) {
  std::string_view bv(b);
  if (a.size() != bv.size()) return false;
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
  for (size_t i = 0; i < a.size(); ++i)
    if (lower(a[i]) != lower(bv[i])) return false;
  return true;
}

// An exact key match is tried first across all fields, then a case-insensitive name match among
// non-list fields. For example, "customer_name" matches by key and "CUSTOMERNAME" by name, but
// "Customer_Name" matches neither. "Cart" does not reach the list keyed "cart".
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
void readObject(C& object, const Value& v, const Field<C> (&fields)[N], const Where* where) {
  // Each duplicate key calls the store function again; the last value is kept.
  for (auto m = v.MemberBegin(); m != v.MemberEnd(); ++m) {
    if (const Field<C>* f = findField(fields, bytesOf(m->name))) {
      Where here{where, f->key, -1};
      f->store(object, m->value, here);
    }
  }
}

// Null elements are skipped: they hold nothing to print. Any other non-object element fails the
// reading rather than silently dropping a line of the order.
template <class E, size_t N>
void readObjectList(std::vector<E>& list, const Value& v, const Field<E> (&fields)[N], const Where& where) {
  // The list is built in a local and moved in at the end, so a repeated key replaces the list
  // instead of adding to it.
  std::vector<E> result;
  if (!v.IsNull()) {
    if (!v.IsArray()) conversionError(where, v, "a list");
    result.reserve(v.Size());
    for (rapidjson::SizeType i = 0; i < v.Size(); ++i) {
      const Value& element = v[i];
      if (element.IsNull()) continue;
      // here points at where, which stays alive for the whole call, so error paths can name the
      // element.
      Where here{&where, nullptr, qsizetype(i)};
      if (!element.IsObject()) conversionError(here, element, "an object");
      // The element is default-constructed in place and then filled from its members.
      readObject(result.emplace_back(), element, fields, &here);
    }
  }
  list = std::move(result);
}

void readTextList(QStringList& list, const Value& v, const Where& where) {
  QStringList result;
  if (!v.IsNull()) {
    if (!v.IsArray()) conversionError(where, v, "a list");
    result.reserve(v.Size());
    for (rapidjson::SizeType i = 0; i < v.Size(); ++i) {
      const Value& element = v[i];
      if (element.IsNull()) continue;
      // Numbers and booleans in a text list become text. An array or object element throws with
      // its index in the path.
      result.append(toText(element, Where{&where, nullptr, qsizetype(i)}));
    }
  }
  list = std::move(result);
}

// Every item property is stored as text except amount, which is read as a 32-bit integer, so "3.0"
// or "many" stores 0.
const Field<TItem> kItemFields[] = {
    {"amount", "Amount", false, integer<TItem, &TItem::setAmount>},
    {"category_id", "CategoryId", false, text<TItem, &TItem::setCategoryId>},
    {"company_id", "CompanyId", false, text<TItem, &TItem::setCompanyId>},
    {"days_week", "DaysWeek", false, text<TItem, &TItem::setDaysWeek>},
    {"description", "Description", false, text<TItem, &TItem::setDescription>},
    {"external_code", "ExternalCode", false, text<TItem, &TItem::setExternalCode>},
    {"flavor_amount", "FlavorAmount", false, text<TItem, &TItem::setFlavorAmount>},
    {"flavor_amount_min", "FlavorAmountMin", false, text<TItem, &TItem::setFlavorAmountMin>},
    {"free_shipping", "FreeShipping", false, text<TItem, &TItem::setFreeShipping>},
    {"hidden", "Hidden", false, text<TItem, &TItem::setHidden>},
    {"hours", "Hours", false, text<TItem, &TItem::setHours>},
    {"id", "Id", false, text<TItem, &TItem::setId>},
    {"img", "Img", false, text<TItem, &TItem::setImg>},
    {"img_hidden", "ImgHidden", false, text<TItem, &TItem::setImgHidden>},
    {"img_offer", "ImgOffer", false, text<TItem, &TItem::setImgOffer>},
    {"is_unavailable_delivery", "IsUnavailableDelivery", false, text<TItem, &TItem::setIsUnavailableDelivery>},
    {"item_type", "ItemType", false, text<TItem, &TItem::setItemType>},
    {"name", "Name", false, text<TItem, &TItem::setName>},
    {"position", "Position", false, text<TItem, &TItem::setPosition>},
    {"preparation_time", "PreparationTime", false, text<TItem, &TItem::setPreparationTime>},
    {"price", "Price", false, text<TItem, &TItem::setPrice>},
    {"price_cost", "PriceCost", false, text<TItem, &TItem::setPriceCost>},
    {"price_offer", "PriceOffer", false, text<TItem, &TItem::setPriceOffer>},
    {"price_type", "PriceType", false, text<TItem, &TItem::setPriceType>},
    {"serve_people_amount", "ServePeopleAmount", false, text<TItem, &TItem::setServePeopleAmount>},
    {"unit_measure_type", "UnitMeasureType", false, text<TItem, &TItem::setUnitMeasureType>},
    {"user_company_id", "UserCompanyId", false, text<TItem, &TItem::setUserCompanyId>},
};

// For item_id the name equals the key, so only case variants of "item_id" reach it by name.
const Field<TSize> kSizeFields[] = {
    {"id", "Id", false, text<TSize, &TSize::setId>},
    {"item_id", "item_id", false, text<TSize, &TSize::setItem_id>},
    {"company_id", "CompanyId", false, text<TSize, &TSize::setCompanyId>},
    {"category_id", "CategoryId", false, text<TSize, &TSize::setCategoryId>},
    {"name", "Name", false, text<TSize, &TSize::setName>},
    {"price", "Price", false, text<TSize, &TSize::setPrice>},
};

const Field<TAdditionals> kAdditionalsFields[] = {
    {"additional_category_id", "AdditionalCategoryId", false,
     text<TAdditionals, &TAdditionals::setAdditionalCategoryId>},
    {"category_id", "CategoryId", false, text<TAdditionals, &TAdditionals::setCategoryId>},
    {"company_id", "CompanyId", false, text<TAdditionals, &TAdditionals::setCompanyId>},
    {"description", "Description", false, text<TAdditionals, &TAdditionals::setDescription>},
    {"external_code", "ExternalCode", false, text<TAdditionals, &TAdditionals::setExternalCode>},
    {"hidden", "Hidden", false, text<TAdditionals, &TAdditionals::setHidden>},
    {"hide_free_name", "HideFreeName", false, text<TAdditionals, &TAdditionals::setHideFreeName>},
    {"id", "Id", false, text<TAdditionals, &TAdditionals::setId>},
    {"max", "Max", false, text<TAdditionals, &TAdditionals::setMax>},
    {"name", "Name", false, text<TAdditionals, &TAdditionals::setName>},
    {"position", "Position", false, text<TAdditionals, &TAdditionals::setPosition>},
    {"price", "Price", false, text<TAdditionals, &TAdditionals::setPrice>},
    {"user_company_id", "UserCompanyId", false, text<TAdditionals, &TAdditionals::setUserCompanyId>},
};

// "additionals" and "option" read their elements with the same additionals table. amount and price
// are the only floating fields here.
const Field<TCart> kCartFields[] = {
    {"additionals", "Additionals", true,
     [](TCart& o, const Value& v, const Where& w) { readObjectList(o.Additionals(), v, kAdditionalsFields, w); }},
    {"additionalsAmount", "AdditionalsAmount", true,
     [](TCart& o, const Value& v, const Where& w) { readTextList(o.AdditionalsAmount(), v, w); }},
    {"option", "option", true,
     [](TCart& o, const Value& v, const Where& w) { readObjectList(o.option(), v, kAdditionalsFields, w); }},
    {"optionAmount", "optionAmount", true,
     [](TCart& o, const Value& v, const Where& w) { readTextList(o.optionAmount(), v, w); }},
    {"amount", "Amount", false, number<TCart, &TCart::setAmount>},
    {"cartItemCode", "CartItemCode", false, text<TCart, &TCart::setCartItemCode>},
    {"item", "Item", true,
     [](TCart& o, const Value& v, const Where& w) { readObjectList(o.Item(), v, kItemFields, w); }},
    {"size", "size", true,
     [](TCart& o, const Value& v, const Where& w) { readObjectList(o.size(), v, kSizeFields, w); }},
    {"note", "Note", false, text<TCart, &TCart::setNote>},
    {"price", "Price", false, number<TCart, &TCart::setPrice>},
};

// Only "cart" is a list; the other order properties are matched as the table's header comment
// describes.
const Field<TEntityOrder> kOrderFields[] = {
    {"cart", "Cart", true,
     [](TEntityOrder& o, const Value& v, const Where& w) { readObjectList(o.Cart(), v, kCartFields, w); }},
    {"customer_name", "CustomerName", false, text<TEntityOrder, &TEntityOrder::setCustomerName>},
    {"customer_phone_number", "CustomerPhoneNumber", false,
     text<TEntityOrder, &TEntityOrder::setCustomerPhoneNumber>},
    {"hash_token_fcm", "HashTokenFcm", false, text<TEntityOrder, &TEntityOrder::setHashTokenFcm>},
    {"note", "note", false, text<TEntityOrder, &TEntityOrder::setNote>},
    {"priceDiscount", "priceDiscount", false, number<TEntityOrder, &TEntityOrder::setPriceDiscount>},
};

const Field<TEntityDeliveryTax> kDeliveryFields[] = {
    {"city", "City", false, text<TEntityDeliveryTax, &TEntityDeliveryTax::setCity>},
    {"city_id", "CityId", false, text<TEntityDeliveryTax, &TEntityDeliveryTax::setCityId>},
    {"complement", "Complement", false, text<TEntityDeliveryTax, &TEntityDeliveryTax::setComplement>},
    {"district", "District", false, text<TEntityDeliveryTax, &TEntityDeliveryTax::setDistrict>},
    {"district_id", "DistrictId", false, text<TEntityDeliveryTax, &TEntityDeliveryTax::setDistrictId>},
    {"number", "Number", false, text<TEntityDeliveryTax, &TEntityDeliveryTax::setNumber>},
    {"reference", "Reference", false, text<TEntityDeliveryTax, &TEntityDeliveryTax::setReference>},
    {"street", "Street", false, text<TEntityDeliveryTax, &TEntityDeliveryTax::setStreet>},
    {"zip_code", "ZipCode", false, text<TEntityDeliveryTax, &TEntityDeliveryTax::setZipCode>},
};

template <class C, size_t N>
std::unique_ptr<C> readDocument(const char* data, size_t size, const Field<C> (&fields)[N]) {
  // The parser takes a NUL byte for the end of the input; JSON never holds a raw one, so refuse it
  // instead of reading only the part before it.
  if (std::memchr(data, 0, size)) notAnObject();
  rapidjson::Document document;
  document.Parse<kParseFlags>(data, size);
  // A syntax error, bad UTF-8, or a top-level array or scalar is refused the same way.
  if (document.HasParseError() || !document.IsObject()) notAnObject();
  auto object = std::make_unique<C>();
  // Null marks the top level, so error paths start with the property's key.
  readObject(*object, document, fields, nullptr);
  return object;
}

// Length in bytes of the UTF-8 sequence starting at s[i], as its lead byte announces it, cut
// short at the first byte that is no continuation byte (a stray byte counts as one).
qsizetype sequenceLength(const QByteArray& s, qsizetype i) {
  const uchar lead = uchar(s[i]);
  // Lead bytes F8–FF and stray continuation bytes announce a length of 1.
  const qsizetype announced = lead >= 0xF0 && lead <= 0xF7 ? 4 : lead >= 0xE0 && lead <= 0xEF ? 3
                              : lead >= 0xC0 && lead <= 0xDF                 ? 2
                                                                             : 1;
  qsizetype n = 1;
  while (n < announced && i + n < s.size() && (uchar(s[i + n]) & 0xC0) == 0x80) ++n;
  return n;
}

}  // namespace

std::unique_ptr<TEntityOrder> TEntityOrder::JsonToObject(const QString& text) {
  // A QString always converts to valid UTF-8 here, so only the content of the JSON decides whether
  // it is accepted.
  return JsonToObjectUtf8(text.toUtf8());
}

std::unique_ptr<TEntityOrder> TEntityOrder::JsonToObjectUtf8(const QByteArray& utf8) {
  return readDocument(utf8.constData(), size_t(utf8.size()), kOrderFields);
}

std::unique_ptr<TEntityDeliveryTax> TEntityDeliveryTax::JSONToObject(const QString& text) {
  // Characters, not UTF-16 units: a character outside the BMP is dropped whole.
  qsizetype begin = 0, end = text.size();
  // The first character is dropped, and a surrogate pair counts as one character. For example,
  // "[{...}]" becomes "{...}" once the last character goes too.
  if (begin < end) begin += (end - begin >= 2 && text[0].isHighSurrogate() && text[1].isLowSurrogate()) ? 2 : 1;
  // A one-character text ends up empty, and readDocument then refuses the empty document.
  if (begin < end)
    end -= (end - begin >= 2 && text[end - 1].isLowSurrogate() && text[end - 2].isHighSurrogate()) ? 2 : 1;
  const QByteArray inner = text.mid(begin, end - begin).toUtf8();
  return readDocument(inner.constData(), size_t(inner.size()), kDeliveryFields);
}

std::unique_ptr<TEntityDeliveryTax> TEntityDeliveryTax::JSONToObjectUtf8(const QByteArray& utf8) {
  qsizetype begin = 0, end = utf8.size();
  // The first character is dropped by its sequence length: "é", stored as C3 A9, drops two bytes.
  if (begin < end) begin += sequenceLength(utf8, 0);
  if (begin < end) {
    // The last character starts at the nearest lead byte within four bytes whose sequence ends
    // exactly at the end; otherwise the last byte alone is a stray one.
    qsizetype drop = 1;
    // The loop walks back at most four bytes to the nearest byte that is not a continuation byte.
    // For example, a trailing E2 82 AC finds E2 three bytes from the end, its sequence length is
    // 3, and three bytes are dropped.
    for (qsizetype last = end - 1; last >= begin && end - last <= 4; --last) {
      if ((uchar(utf8[last]) & 0xC0) != 0x80) {
        // When the lead's sequence stops short of the end, for example C3 followed by three
        // continuation bytes, drop stays 1 and only the last byte goes.
        if (sequenceLength(utf8, last) == end - last) drop = end - last;
        break;
      }
    }
    end -= drop;
  }
  // The inner bytes are parsed in place, with no copy.
  return readDocument(utf8.constData() + begin, size_t(end - begin), kDeliveryFields);
}

}  // namespace impresso
