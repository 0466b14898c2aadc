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
#include "entities/entity_order.h"

using namespace impresso;

namespace {

// Everything an object holds, as one text, so that two readings can be compared.
QString dump(const TAdditionals& a) {
  return QStringList{a.AdditionalCategoryId(), a.CategoryId(), a.CompanyId(), a.Description(), a.ExternalCode(),
                     a.Hidden(), a.HideFreeName(), a.Id(), a.Max(), a.Name(), a.Position(), a.Price(),
                     a.UserCompanyId()}
      .join(QChar(1));
}

QString dump(const TEntityOrder& o) {
  QStringList parts{o.CustomerName(), o.CustomerPhoneNumber(), o.HashTokenFcm(), o.note(),
                    QString::number(o.priceDiscount(), 'g', 17)};
  for (const TCart& c : o.Cart()) {
    parts << QString::number(c.Amount(), 'g', 17) << QString::number(c.Price(), 'g', 17) << c.CartItemCode()
          << c.Note() << c.AdditionalsAmount().join(QChar(2)) << c.optionAmount().join(QChar(2));
    for (const TItem& i : c.Item())
      parts << QString::number(i.Amount()) << i.CategoryId() << i.CompanyId() << i.DaysWeek() << i.Description()
            << i.ExternalCode() << i.FlavorAmount() << i.FlavorAmountMin() << i.FreeShipping() << i.Hidden()
            << i.Hours() << i.Id() << i.Img() << i.ImgHidden() << i.ImgOffer() << i.IsUnavailableDelivery()
            << i.ItemType() << i.Name() << i.Position() << i.PreparationTime() << i.Price() << i.PriceCost()
            << i.PriceOffer() << i.PriceType() << i.ServePeopleAmount() << i.UnitMeasureType() << i.UserCompanyId();
    for (const TSize& s : c.size()) parts << s.Id() << s.item_id() << s.CompanyId() << s.CategoryId() << s.Name() << s.Price();
    for (const TAdditionals& a : c.Additionals()) parts << dump(a);
    for (const TAdditionals& a : c.option()) parts << dump(a);
  }
  return parts.join(QChar(3));
}

QString dump(const TEntityDeliveryTax& d) {
  return QStringList{d.City(),   d.CityId(),    d.Complement(), d.District(), d.DistrictId(),
                     d.Number(), d.Reference(), d.Street(),     d.ZipCode()}
      .join(QChar(1));
}

// The reading's outcome: "ok:" and the object's content, or "error:" and the message.
template <class Read>
QString outcome(Read read) {
  try {
    auto object = read();
    if (!object) {
      std::fputs("reader returned no object and no error\n", stderr);
      std::abort();
    }
    return QStringLiteral("ok:") + dump(*object);
  } catch (const Error& e) {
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
  const QString text = QString::fromUtf8(bytes);
  const bool validUtf8 = text.toUtf8() == bytes;

  const QString orderBytes = outcome([&] { return TEntityOrder::JsonToObjectUtf8(bytes); });
  const QString orderText = outcome([&] { return TEntityOrder::JsonToObject(text); });
  const QString addressBytes = outcome([&] { return TEntityDeliveryTax::JSONToObjectUtf8(bytes); });
  const QString addressText = outcome([&] { return TEntityDeliveryTax::JSONToObject(text); });
  if (validUtf8) {
    expectSame(orderBytes, orderText, "order");
    expectSame(addressBytes, addressText, "address");
  }
  return 0;
}
