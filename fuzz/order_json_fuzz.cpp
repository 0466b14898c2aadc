// Feeds arbitrary bytes to the order and address readers. Besides crashes and sanitizer reports it
// checks that the only failure is impresso::Error and that the text and byte entry points agree
// on every input that is valid UTF-8.
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "common/error.h"
#include "orders/order.h"

using namespace impresso;

namespace {

// Everything an object holds, as one text, so that two readings can be compared.
QString dump(const Additional& a) {
  // Fields joined with control character 1 in a fixed order, so two readings compare equal only
  // when every listed field matches.
  return QStringList{
      a.additionalCategoryId, a.categoryId, a.companyId, a.description, a.externalCode, a.hidden,
      a.hideFreeName,         a.id,         a.max,       a.name,        a.position,     a.price,
      a.userCompanyId}
      .join(QChar(1));
}

QString dump(const Order& o) {
  // Doubles are written with 17 significant digits, enough to tell any two distinct doubles apart,
  // so a tiny difference between the readings still shows.
  QStringList parts{o.customerName, o.customerPhoneNumber, o.hashTokenFcm, o.note,
                    QString::number(o.priceDiscount, 'g', 17)};
  // Each cart line adds its own fields, then its products, sizes, additionals and options;
  // separators 1, 2 and 3 mark the nesting levels.
  for (const CartLine& c : o.cart) {
    parts << QString::number(c.amount, 'g', 17) << QString::number(c.price, 'g', 17) << c.cartItemCode
          << c.note << c.additionalAmounts.join(QChar(2)) << c.optionAmounts.join(QChar(2));
    for (const Product& p : c.products)
      parts << QString::number(p.amount) << p.categoryId << p.companyId << p.daysWeek << p.description
            << p.externalCode << p.flavorAmount << p.flavorAmountMin << p.freeShipping << p.hidden << p.hours
            << p.id << p.img << p.imgHidden << p.imgOffer << p.isUnavailableDelivery << p.itemType << p.name
            << p.position << p.preparationTime << p.price << p.priceCost << p.priceOffer << p.priceType
            << p.servePeopleAmount << p.unitMeasureType << p.userCompanyId;
    for (const ProductSize& s : c.sizes)
      parts << s.id << s.itemId << s.companyId << s.categoryId << s.name << s.price;
    for (const Additional& a : c.additionals) parts << dump(a);
    for (const Additional& a : c.options) parts << dump(a);
  }
  return parts.join(QChar(3));
}

QString dump(const DeliveryAddress& d) {
  return QStringList{d.city,   d.cityId,    d.complement, d.district, d.districtId,
                     d.number, d.reference, d.street,     d.zipCode}
      .join(QChar(1));
}

// The reading's outcome: "ok:" and the object's content, or "error:" and the message.
template <class Read>
QString outcome(Read read) {
  // read must return something testable with ! and *; an exception other than Error is not caught,
  // leaves the fuzzer and is reported as a crash.
  try {
    auto object = read();
    // An empty result without a thrown Error breaks the readers' rule, so the run aborts.
    if (!object) {
      std::fputs("reader returned no object and no error\n", stderr);
      std::abort();
    }
    return QStringLiteral("ok:") + dump(*object);
  } catch (const Error& e) {
    // The message is part of the outcome, so the two entry points must also fail with the same
    // text.
    return QStringLiteral("error:") + e.message();
  }
}

void expectSame(const QString& fromBytes, const QString& fromText, const char* reader) {
  if (fromBytes == fromText) return;
  std::fprintf(stderr, "%s: byte and text readings differ\nbytes: %s\ntext:  %s\n", reader,
               fromBytes.toUtf8().constData(), fromText.toUtf8().constData());
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
  // fromUtf8 turns invalid sequences into replacement characters, so re-encoding then gives
  // different bytes; that comparison marks valid input.
  const QString text = QString::fromUtf8(bytes);
  const bool validUtf8 = text.toUtf8() == bytes;

  // All four readers run on every input, valid UTF-8 or not, so each is checked for crashes alone.
  const QString orderBytes = outcome([&] { return Order::fromJsonUtf8(bytes); });
  const QString orderText = outcome([&] { return Order::fromJson(text); });
  const QString addressBytes = outcome([&] { return DeliveryAddress::fromColumnUtf8(bytes); });
  const QString addressText = outcome([&] { return DeliveryAddress::fromColumn(text); });
  // Only valid input is compared, since invalid bytes need not decode the same way through both
  // entry points.
  if (validUtf8) {
    expectSame(orderBytes, orderText, "order");
    expectSame(addressBytes, addressText, "address");
  }
  return 0;
}
