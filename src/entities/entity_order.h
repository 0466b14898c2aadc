#pragma once
// The order (orders.order_data) and the delivery address (orders.delivery_address) as read from
// their JSON documents. The system only reads these documents, it never writes them.
//
// Every object owns what it holds by value: destroying a TEntityOrder releases its cart lines and,
// with each line, all six of its lists and their elements. Lists keep document order and are
// complete as soon as the reading returns, so every access returns the same list.
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <memory>
#include <vector>

namespace impresso {

// A product of a cart line (element of "item").
class TItem {
 public:
  qint32 Amount() const { return FAmount; }
  void setAmount(qint32 v) { FAmount = v; }
  const QString& CategoryId() const { return FCategoryId; }
  void setCategoryId(const QString& v) { FCategoryId = v; }
  const QString& CompanyId() const { return FCompanyId; }
  void setCompanyId(const QString& v) { FCompanyId = v; }
  const QString& DaysWeek() const { return FDaysWeek; }
  void setDaysWeek(const QString& v) { FDaysWeek = v; }
  const QString& Description() const { return FDescription; }
  void setDescription(const QString& v) { FDescription = v; }
  const QString& ExternalCode() const { return FExternalCode; }
  void setExternalCode(const QString& v) { FExternalCode = v; }
  const QString& FlavorAmount() const { return FFlavorAmount; }
  void setFlavorAmount(const QString& v) { FFlavorAmount = v; }
  const QString& FlavorAmountMin() const { return FFlavorAmountMin; }
  void setFlavorAmountMin(const QString& v) { FFlavorAmountMin = v; }
  const QString& FreeShipping() const { return FFreeShipping; }
  void setFreeShipping(const QString& v) { FFreeShipping = v; }
  const QString& Hidden() const { return FHidden; }
  void setHidden(const QString& v) { FHidden = v; }
  const QString& Hours() const { return FHours; }
  void setHours(const QString& v) { FHours = v; }
  const QString& Id() const { return FId; }
  void setId(const QString& v) { FId = v; }
  const QString& Img() const { return FImg; }
  void setImg(const QString& v) { FImg = v; }
  const QString& ImgHidden() const { return FImgHidden; }
  void setImgHidden(const QString& v) { FImgHidden = v; }
  const QString& ImgOffer() const { return FImgOffer; }
  void setImgOffer(const QString& v) { FImgOffer = v; }
  const QString& IsUnavailableDelivery() const { return FIsUnavailableDelivery; }
  void setIsUnavailableDelivery(const QString& v) { FIsUnavailableDelivery = v; }
  const QString& ItemType() const { return FItemType; }
  void setItemType(const QString& v) { FItemType = v; }
  const QString& Name() const { return FName; }
  void setName(const QString& v) { FName = v; }
  const QString& Position() const { return FPosition; }
  void setPosition(const QString& v) { FPosition = v; }
  const QString& PreparationTime() const { return FPreparationTime; }
  void setPreparationTime(const QString& v) { FPreparationTime = v; }
  const QString& Price() const { return FPrice; }
  void setPrice(const QString& v) { FPrice = v; }
  const QString& PriceCost() const { return FPriceCost; }
  void setPriceCost(const QString& v) { FPriceCost = v; }
  const QString& PriceOffer() const { return FPriceOffer; }
  void setPriceOffer(const QString& v) { FPriceOffer = v; }
  const QString& PriceType() const { return FPriceType; }
  void setPriceType(const QString& v) { FPriceType = v; }
  const QString& ServePeopleAmount() const { return FServePeopleAmount; }
  void setServePeopleAmount(const QString& v) { FServePeopleAmount = v; }
  const QString& UnitMeasureType() const { return FUnitMeasureType; }
  void setUnitMeasureType(const QString& v) { FUnitMeasureType = v; }
  const QString& UserCompanyId() const { return FUserCompanyId; }
  void setUserCompanyId(const QString& v) { FUserCompanyId = v; }

 private:
  qint32 FAmount = 0;
  QString FCategoryId;
  QString FCompanyId;
  QString FDaysWeek;
  QString FDescription;
  QString FExternalCode;
  QString FFlavorAmount;
  QString FFlavorAmountMin;
  QString FFreeShipping;
  QString FHidden;
  QString FHours;
  QString FId;
  QString FImg;
  QString FImgHidden;
  QString FImgOffer;
  QString FIsUnavailableDelivery;
  QString FItemType;
  QString FName;
  QString FPosition;
  QString FPreparationTime;
  QString FPrice;
  QString FPriceCost;
  QString FPriceOffer;
  QString FPriceType;
  QString FServePeopleAmount;
  QString FUnitMeasureType;
  QString FUserCompanyId;
};

// A size chosen for a product of a cart line (element of "size").
class TSize {
 public:
  const QString& Id() const { return FId; }
  void setId(const QString& v) { FId = v; }
  const QString& item_id() const { return Fitem_id; }
  void setItem_id(const QString& v) { Fitem_id = v; }
  const QString& CompanyId() const { return FCompanyId; }
  void setCompanyId(const QString& v) { FCompanyId = v; }
  const QString& CategoryId() const { return FCategoryId; }
  void setCategoryId(const QString& v) { FCategoryId = v; }
  const QString& Name() const { return FName; }
  void setName(const QString& v) { FName = v; }
  const QString& Price() const { return FPrice; }
  void setPrice(const QString& v) { FPrice = v; }

 private:
  QString FId;
  QString Fitem_id;
  QString FCompanyId;
  QString FCategoryId;
  QString FName;
  QString FPrice;
};

// An additional or an option of a cart line (element of "additionals" and of "option").
class TAdditionals {
 public:
  const QString& AdditionalCategoryId() const { return FAdditionalCategoryId; }
  void setAdditionalCategoryId(const QString& v) { FAdditionalCategoryId = v; }
  const QString& CategoryId() const { return FCategoryId; }
  void setCategoryId(const QString& v) { FCategoryId = v; }
  const QString& CompanyId() const { return FCompanyId; }
  void setCompanyId(const QString& v) { FCompanyId = v; }
  const QString& Description() const { return FDescription; }
  void setDescription(const QString& v) { FDescription = v; }
  const QString& ExternalCode() const { return FExternalCode; }
  void setExternalCode(const QString& v) { FExternalCode = v; }
  const QString& Hidden() const { return FHidden; }
  void setHidden(const QString& v) { FHidden = v; }
  const QString& HideFreeName() const { return FHideFreeName; }
  void setHideFreeName(const QString& v) { FHideFreeName = v; }
  const QString& Id() const { return FId; }
  void setId(const QString& v) { FId = v; }
  const QString& Max() const { return FMax; }
  void setMax(const QString& v) { FMax = v; }
  const QString& Name() const { return FName; }
  void setName(const QString& v) { FName = v; }
  const QString& Position() const { return FPosition; }
  void setPosition(const QString& v) { FPosition = v; }
  const QString& Price() const { return FPrice; }
  void setPrice(const QString& v) { FPrice = v; }
  const QString& UserCompanyId() const { return FUserCompanyId; }
  void setUserCompanyId(const QString& v) { FUserCompanyId = v; }

 private:
  QString FAdditionalCategoryId;
  QString FCategoryId;
  QString FCompanyId;
  QString FDescription;
  QString FExternalCode;
  QString FHidden;
  QString FHideFreeName;
  QString FId;
  QString FMax;
  QString FName;
  QString FPosition;
  QString FPrice;
  QString FUserCompanyId;
};

// One cart line (element of "cart"). The non-const list accessors let a caller build a line in
// code; the reader fills them the same way.
class TCart {
 public:
  const std::vector<TAdditionals>& Additionals() const { return FAdditionals; }
  std::vector<TAdditionals>& Additionals() { return FAdditionals; }
  // Quantity entries "<additional Id>_<quantity>", e.g. "15_2".
  const QStringList& AdditionalsAmount() const { return FAdditionalsAmount; }
  QStringList& AdditionalsAmount() { return FAdditionalsAmount; }
  const std::vector<TAdditionals>& option() const { return Foption; }
  std::vector<TAdditionals>& option() { return Foption; }
  const QStringList& optionAmount() const { return FoptionAmount; }
  QStringList& optionAmount() { return FoptionAmount; }
  double Amount() const { return FAmount; }
  void setAmount(double v) { FAmount = v; }
  const QString& CartItemCode() const { return FCartItemCode; }
  void setCartItemCode(const QString& v) { FCartItemCode = v; }
  const std::vector<TItem>& Item() const { return FItem; }
  std::vector<TItem>& Item() { return FItem; }
  const std::vector<TSize>& size() const { return Fsize; }
  std::vector<TSize>& size() { return Fsize; }
  const QString& Note() const { return FNote; }
  void setNote(const QString& v) { FNote = v; }
  double Price() const { return FPrice; }
  void setPrice(double v) { FPrice = v; }

 private:
  std::vector<TAdditionals> FAdditionals;
  QStringList FAdditionalsAmount;
  std::vector<TAdditionals> Foption;
  QStringList FoptionAmount;
  double FAmount = 0;
  QString FCartItemCode;
  std::vector<TItem> FItem;
  std::vector<TSize> Fsize;
  QString FNote;
  double FPrice = 0;
};

// The order as the customer put it together (orders.order_data).
class TEntityOrder {
 public:
  // Reads an order document. Throws Error "The input value is not a valid Object" when the text
  // is not JSON or not a JSON object, and Error (a conversion error) when an array or object stands
  // where a text or number is expected. The caller owns the result.
  static std::unique_ptr<TEntityOrder> JsonToObject(const QString& text);
  // The same over the document's UTF-8 bytes (invalid UTF-8 is rejected as not a valid object).
  static std::unique_ptr<TEntityOrder> JsonToObjectUtf8(const QByteArray& utf8);

  const std::vector<TCart>& Cart() const { return FCart; }
  std::vector<TCart>& Cart() { return FCart; }
  const QString& CustomerName() const { return FCustomerName; }
  void setCustomerName(const QString& v) { FCustomerName = v; }
  const QString& CustomerPhoneNumber() const { return FCustomerPhoneNumber; }
  void setCustomerPhoneNumber(const QString& v) { FCustomerPhoneNumber = v; }
  const QString& HashTokenFcm() const { return FHashTokenFcm; }
  void setHashTokenFcm(const QString& v) { FHashTokenFcm = v; }
  // The general note of the order.
  const QString& note() const { return Fnote; }
  void setNote(const QString& v) { Fnote = v; }
  double priceDiscount() const { return FpriceDiscount; }
  void setPriceDiscount(double v) { FpriceDiscount = v; }

 private:
  std::vector<TCart> FCart;
  QString FCustomerName;
  QString FCustomerPhoneNumber;
  QString FHashTokenFcm;
  QString Fnote;
  double FpriceDiscount = 0;
};

// The delivery address of an order (orders.delivery_address).
class TEntityDeliveryTax {
 public:
  // Reads the address column: its first and last character are dropped unseen and the rest is
  // read as the address object. Fails like TEntityOrder::JsonToObject. The caller owns the result.
  static std::unique_ptr<TEntityDeliveryTax> JSONToObject(const QString& text);
  // The same over the column's UTF-8 bytes; the dropped characters are whole UTF-8 sequences.
  static std::unique_ptr<TEntityDeliveryTax> JSONToObjectUtf8(const QByteArray& utf8);

  const QString& City() const { return FCity; }
  void setCity(const QString& v) { FCity = v; }
  const QString& CityId() const { return FCityId; }
  void setCityId(const QString& v) { FCityId = v; }
  const QString& Complement() const { return FComplement; }
  void setComplement(const QString& v) { FComplement = v; }
  const QString& District() const { return FDistrict; }
  void setDistrict(const QString& v) { FDistrict = v; }
  const QString& DistrictId() const { return FDistrictId; }
  void setDistrictId(const QString& v) { FDistrictId = v; }
  const QString& Number() const { return FNumber; }
  void setNumber(const QString& v) { FNumber = v; }
  const QString& Reference() const { return FReference; }
  void setReference(const QString& v) { FReference = v; }
  const QString& Street() const { return FStreet; }
  void setStreet(const QString& v) { FStreet = v; }
  const QString& ZipCode() const { return FZipCode; }
  void setZipCode(const QString& v) { FZipCode = v; }

 private:
  QString FCity;
  QString FCityId;
  QString FComplement;
  QString FDistrict;
  QString FDistrictId;
  QString FNumber;
  QString FReference;
  QString FStreet;
  QString FZipCode;
};

}  // namespace impresso
