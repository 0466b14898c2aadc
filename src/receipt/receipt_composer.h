#pragma once
// Composes the text of one printed receipt from the dispatch cycle's current order row: header,
// delivery, products and values blocks. Bold runs are enclosed in <b> and </b>; data values are
// inserted as they stand.
#include <QString>
#include <QStringList>
#include <memory>

#include "orders/order.h"
#include "orders/order_row.h"
#include "platform/regional_settings.h"
#include "settings/print_settings.h"

namespace impresso {

class ReceiptComposer {
 public:
  // The dispatch cycle's context: its current order row, its line list, its paper width, the
  // print settings, the category lookups and its current-order slot. All are borrowed and must
  // outlive the composer. Money, quantities and dates use the regional settings in force now.
  ReceiptComposer(const OrderRow& row, QStringList& lines, int paperWidth, const PrintSettings& settings,
                  CategoryNames& categories, std::unique_ptr<Order>& currentOrder);

  void setRegionalSettings(const RegionalSettings& settings) { m_regional = settings; }
  const RegionalSettings& regionalSettings() const { return m_regional; }

  // Appends the receipt of the current row to the line list (which the caller has cleared).
  // Replaces the current order with the row's order_data; when that is no JSON object the slot is
  // left empty and Error "The input value is not a valid Object" propagates before any line is
  // appended. Address and category lookup failures propagate as well.
  void compose(bool summary);

  // One line of dashes: 31 at paper width 58, 41 at any other width.
  static void addSeparator(QStringList& lines, int paperWidth);
  void addHeaderBlock(const OrderRow& row, QStringList& lines, const Order& order, int paperWidth) const;
  void addDeliveryBlock(const OrderRow& row, QStringList& lines, int paperWidth) const;
  void addValuesBlock(const OrderRow& row, QStringList& lines, const Order& order, int paperWidth) const;
  // The products section: one group of lines per cart line, each closed by a separator for
  // paperWidth. Prices are left out in summary mode.
  void addProducts(QStringList& lines, const Order& order, bool summary, int paperWidth);

 private:
  enum class Kind { Additional, Option };
  void addChoices(QStringList& lines, const QStringList& amounts, const std::vector<Additional>& choices,
                  Kind kind, bool summary);
  // "dd/mm/yyyy às hh:mm" with the regional separators.
  QString receiptDateTime(const QDateTime& value) const;

  const OrderRow& m_row;
  QStringList& m_lines;
  int m_paperWidth;
  const PrintSettings& m_settings;
  CategoryNames& m_categories;
  std::unique_ptr<Order>& m_currentOrder;
  RegionalSettings m_regional;
};

// The receipt text handed to the print job: every line followed by CR LF, the last one included.
QString receiptText(const QStringList& lines);

// The quantity of an entry "<id>_<quantity>": what follows its last underscore (the whole entry
// when it has none, "" when it ends with one).
QString textAfterLastUnderscore(const QString& entry);

}  // namespace impresso
