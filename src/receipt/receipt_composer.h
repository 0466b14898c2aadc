#pragma once
// Composes the text of one printed receipt from an order row and its order: header, delivery,
// products and values blocks. Bold runs are enclosed in <b> and </b>. What the customer typed
// (name, phone, address, notes) goes in as text only (customer_text.h); the store's own texts
// (store, products, choices, categories) go in as they stand.
#include <QString>
#include <QStringList>
#include <vector>

#include "orders/order.h"
#include "orders/order_row.h"
#include "platform/regional_settings.h"
#include "settings/print_settings.h"

namespace impresso {

// What shapes a receipt besides its order row and order.
struct ReceiptOptions {
  // The products are ruled for the width the cycle prints at, the header, delivery and values
  // blocks for the stored paper width.
  int paperWidth = 80;
  int storedPaperWidth = 80;
  bool summary = false;  // without prices, delivery and values
  AdditionalsLayout additionalsLayout = AdditionalsLayout::JoinedByCategory;
  bool printAdditionalDescriptions = false;
  // Money, quantities and dates.
  RegionalSettings regional = RegionalSettings::brazilian();

  // The settings' options for one slot's receipt, with the regional settings in force now.
  static ReceiptOptions of(const PrintSettings& settings, int paperWidth, bool summary);
};

// The receipt's lines for the order of the row (read from its order_data by the caller): header,
// delivery, products and values blocks. Address and category lookup failures propagate.
QStringList composeReceipt(const OrderRow& row, const Order& order, const ReceiptOptions& options,
                           CategoryNames& categories);

// The blocks of composeReceipt, each returning its own lines.
class ReceiptComposer {
 public:
  // The category lookups are borrowed for the composer's life.
  ReceiptComposer(const ReceiptOptions& options, CategoryNames& categories)
      : m_options(options), m_categories(categories) {}

  QStringList compose(const OrderRow& row, const Order& order) const;

  // One line of dashes: 31 at paper width 58, 41 at any other width.
  static QString separator(int paperWidth);
  QStringList headerBlock(const OrderRow& row, const Order& order) const;
  QStringList deliveryBlock(const OrderRow& row) const;
  QStringList valuesBlock(const OrderRow& row, const Order& order) const;
  // The products section: one group of lines per cart line, each closed by a separator. Prices
  // are left out in summary mode.
  QStringList products(const Order& order) const;

 private:
  enum class Kind { Additional, Option };
  void addChoices(QStringList& lines, const QStringList& amounts, const std::vector<Additional>& choices,
                  Kind kind) const;
  // The general note between two separators; nothing for an empty note.
  static QStringList generalNote(const Order& order, int paperWidth);
  // "dd/mm/yyyy às hh:mm" with the regional separators.
  QString receiptDateTime(const QDateTime& value) const;

  ReceiptOptions m_options;
  CategoryNames& m_categories;
};

// The receipt text handed to the printer: every line followed by CR LF, the last one included.
QString receiptText(const QStringList& lines);

// The quantity of an entry "<id>_<quantity>": what follows its last underscore (the whole entry
// when it has none, "" when it ends with one).
QString textAfterLastUnderscore(const QString& entry);

}  // namespace impresso
