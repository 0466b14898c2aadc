#pragma once
// The order (orders.order_data) and the delivery address (orders.delivery_address) as read from
// their JSON documents. The system only reads these documents, it never writes them.
//
// Every record owns what it holds by value: destroying an Order releases its cart lines and,
// with each line, all six of its lists and their elements. Lists keep document order. Texts
// keep numbers as the document wrote them ("2.50").
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <memory>
#include <vector>

namespace impresso {

// A product of a cart line (element of "item").
struct Product {
  qint32 amount = 0;
  QString categoryId;
  QString companyId;
  QString daysWeek;
  QString description;
  QString externalCode;
  QString flavorAmount;
  QString flavorAmountMin;
  QString freeShipping;
  QString hidden;
  QString hours;
  QString id;
  QString img;
  QString imgHidden;
  QString imgOffer;
  QString isUnavailableDelivery;
  QString itemType;
  QString name;
  QString position;
  QString preparationTime;
  QString price;
  QString priceCost;
  QString priceOffer;
  QString priceType;
  QString servePeopleAmount;
  QString unitMeasureType;
  QString userCompanyId;
};

// A size chosen for a product of a cart line (element of "size").
struct ProductSize {
  QString id;
  QString itemId;  // the product it belongs to
  QString companyId;
  QString categoryId;
  QString name;
  QString price;
};

// An additional or an option of a cart line (element of "additionals" and of "option").
struct Additional {
  QString additionalCategoryId;
  QString categoryId;
  QString companyId;
  QString description;
  QString externalCode;
  QString hidden;
  QString hideFreeName;
  QString id;
  QString max;
  QString name;
  QString position;
  QString price;
  QString userCompanyId;
};

// One cart line (element of "cart").
struct CartLine {
  std::vector<Additional> additionals;
  // Quantity entries "<additional id>_<quantity>", e.g. "15_2".
  QStringList additionalAmounts;
  std::vector<Additional> options;
  QStringList optionAmounts;
  double amount = 0;
  QString cartItemCode;
  std::vector<Product> products;
  std::vector<ProductSize> sizes;
  QString note;
  double price = 0;
};

// The order as the customer put it together (orders.order_data).
struct Order {
  // Reads an order document. Throws Error "The input value is not a valid Object" when the text
  // is not JSON or not a JSON object, and Error (a conversion error) when an array or object stands
  // where a text or number is expected; either of kind ErrorKind::BadOrder.
  static std::unique_ptr<Order> fromJson(const QString& text);
  // The same over the document's UTF-8 bytes (invalid UTF-8 is rejected as not a valid object).
  static std::unique_ptr<Order> fromJsonUtf8(const QByteArray& utf8);

  std::vector<CartLine> cart;
  QString customerName;
  QString customerPhoneNumber;
  QString hashTokenFcm;
  QString note;  // the general note of the order
  double priceDiscount = 0;
};

// The delivery address of an order (orders.delivery_address).
struct DeliveryAddress {
  // Reads the address column: its first and last character are dropped unseen and the rest is
  // read as the address object. Fails like Order::fromJson, with ErrorKind::BadAddress.
  static std::unique_ptr<DeliveryAddress> fromColumn(const QString& text);
  // The same over the column's UTF-8 bytes; the dropped characters are whole UTF-8 sequences.
  static std::unique_ptr<DeliveryAddress> fromColumnUtf8(const QByteArray& utf8);

  QString city;
  QString cityId;
  QString complement;
  QString district;
  QString districtId;
  QString number;
  QString reference;
  QString street;
  QString zipCode;
};

}  // namespace impresso
