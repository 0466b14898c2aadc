#pragma once
// Composes the text of one printed receipt from the dispatch cycle's current order row: header,
// delivery, products and values blocks. Bold runs are enclosed in <b> and </b>; data values are
// inserted as they stand.
#include <QString>
#include <QStringList>
#include <memory>

#include "data/order_row.h"
#include "entities/entity_order.h"
#include "entities/registro.h"
#include "platform/regional_settings.h"

namespace impresso {

class ReceiptComposer {
 public:
  // The dispatch cycle's context: its current order row, its line list, its paper width, the
  // print settings, the category lookups and its current-order slot. All are borrowed and must
  // outlive the composer. Money, quantities and dates use the regional settings in force now.
  ReceiptComposer(const OrderRow& row, QStringList& lines, int paperWidth, const TRegistro& registro,
                  CategoryNames& categories, std::unique_ptr<TEntityOrder>& currentOrder);

  void setRegionalSettings(const RegionalSettings& settings) { regional_ = settings; }
  const RegionalSettings& regionalSettings() const { return regional_; }

  // Appends the receipt of the current row to the line list (which the caller has cleared).
  // Replaces the current order with the row's order_data; when that is no JSON object the slot is
  // left empty and Error "The input value is not a valid Object" propagates before any line is
  // appended. Address and category lookup failures propagate as well.
  void ComposeReceipt(bool summary);

  // One line of dashes: 31 at paper width 58, 41 at any other width.
  static void AddSeparator(QStringList& lines, int paperWidth);
  void AddHeaderBlock(const OrderRow& row, QStringList& lines, const TEntityOrder& order, int paperWidth) const;
  void AddDeliveryBlock(const OrderRow& row, QStringList& lines, int paperWidth) const;
  void AddValuesBlock(const OrderRow& row, QStringList& lines, const TEntityOrder& order, int paperWidth) const;
  // The products section: one group of lines per cart line, each closed by a separator for
  // paperWidth. Prices are left out in summary mode.
  void AddProducts(QStringList& lines, const TEntityOrder& order, bool summary, int paperWidth);

 private:
  enum class Kind { Additional, Option };
  void addChoices(QStringList& lines, const QStringList& amounts, const std::vector<TAdditionals>& choices,
                  Kind kind, bool summary);
  // "dd/mm/yyyy às hh:mm" with the regional separators.
  QString receiptDateTime(const QDateTime& value) const;

  const OrderRow& row_;
  QStringList& lines_;
  int paperWidth_;
  const TRegistro& registro_;
  CategoryNames& categories_;
  std::unique_ptr<TEntityOrder>& currentOrder_;
  RegionalSettings regional_;
};

// The receipt text handed to the print job: every line followed by CR LF, the last one included.
QString receiptText(const QStringList& lines);

// The quantity of an entry "<id>_<quantity>": what follows its last underscore (the whole entry
// when it has none, "" when it ends with one).
QString TextAfterLastUnderscore(const QString& entry);

}  // namespace impresso
