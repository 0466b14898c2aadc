/*
 * Builds the printed receipt's lines for one order: ReceiptOptions::of gathers the print settings
 * and the regional settings, composeReceipt makes a short-lived ReceiptComposer, and compose joins
 * its blocks in a fixed order (header, delivery, products, values or note). Two widths are in
 * play: the products heading's rule and the products use the width the cycle prints at, while the
 * header, delivery and values blocks rule at the stored paper width. Customer-typed fields go
 * through customerLine or customerNoteLines, and receiptText then joins the lines with CR LF for
 * the encoder.
 */
#include "receipt/receipt_composer.h"

#include "common/text.h"
#include "receipt/customer_text.h"

namespace impresso {

// Regional settings are read when this is called, so options made earlier keep the formats that
// were in force then.
ReceiptOptions ReceiptOptions::of(const PrintSettings& settings, int paperWidth, bool summary) {
  ReceiptOptions options;
  options.paperWidth = paperWidth;
  options.storedPaperWidth = settings.paperWidth;
  options.summary = summary;
  options.additionalsLayout = settings.additionalsLayout;
  options.printAdditionalDescriptions = settings.printAdditionalDescriptions;
  options.regional = regionalSettings();
  return options;
}

QStringList composeReceipt(const OrderRow& row, const Order& order, const ReceiptOptions& options,
                           CategoryNames& categories) {
  return ReceiptComposer(options, categories).compose(row, order);
}

// Summary mode drops the delivery and values blocks but still prints the general note, which
// valuesBlock otherwise adds at its end; in summary mode the note is ruled at the cycle's width.
QStringList ReceiptComposer::compose(const OrderRow& row, const Order& order) const {
  QStringList lines = headerBlock(row, order);
  if (!m_options.summary) lines << deliveryBlock(row);

  lines << QString() << QStringLiteral("<b>Produtos do Pedido</b>");
  lines << separator(m_options.paperWidth);
  lines << products(order);

  if (!m_options.summary)
    lines << valuesBlock(row, order);
  else
    lines << generalNote(order, m_options.paperWidth);
  return lines;
}

// For example, 58 gives 31 dashes, and 80, 76 or any other width gives 41.
QString ReceiptComposer::separator(int paperWidth) {
  return QString(paperWidth == 58 ? 31 : 41, QLatin1Char('-'));
}

QString ReceiptComposer::receiptDateTime(const QDateTime& value) const {
  return m_options.regional.formatDateTime(QStringLiteral("dd/mm/yyyy\" às \"hh:mm"), value);
}

QStringList ReceiptComposer::headerBlock(const OrderRow& row, const Order& order) const {
  const int paperWidth = m_options.storedPaperWidth;
  QStringList lines;
  // The order code and name columns go in as they stand, without customerLine.
  lines << QStringLiteral("<b>") + row.text(QStringLiteral("code")) + QStringLiteral("</b>");
  lines << row.text(QStringLiteral("name"));
  lines << separator(paperWidth);
  lines << QStringLiteral("Data: ") + receiptDateTime(row.dateTime(QStringLiteral("date_created")));
  // Only the value 1 marks a scheduled order; its date is framed by blank lines.
  if (row.integer(QStringLiteral("is_schedule_order")) == 1) {
    lines << QString();
    lines << QStringLiteral("<b>Agendado para o dia:</b> ") +
                 receiptDateTime(row.dateTime(QStringLiteral("datetime_schedule_order")));
    lines << QString();
  }
  lines << QStringLiteral("<b>Detalhes do comprador:</b>");
  // With no customer name in the order, the row's username2 and whatsapp2 columns are used instead
  // of whatsapp.
  if (order.customerName.isEmpty()) {
    lines << QStringLiteral("Usuário: ") + customerLine(row.text(QStringLiteral("username2")));
    lines << QStringLiteral("WhatsApp: ") + customerLine(row.text(QStringLiteral("whatsapp2")));
  } else {
    lines << QStringLiteral("Nome: ") + customerLine(order.customerName);
    lines << QStringLiteral("WhatsApp: ") + customerLine(row.text(QStringLiteral("whatsapp")));
  }
  lines << separator(paperWidth);
  return lines;
}

QStringList ReceiptComposer::deliveryBlock(const OrderRow& row) const {
  const int paperWidth = m_options.storedPaperWidth;
  QStringList lines;
  // Only delivery_type 1 means pickup, which returns before any separator; every other value is
  // printed as a delivery.
  if (row.integer(QStringLiteral("delivery_type")) == 1) {
    lines << QStringLiteral("<b>Tipo de entrega</b>: Retira no local");
    return lines;
  }
  lines << QStringLiteral("<b>Tipo de entrega</b>: Delivery");
  lines << separator(paperWidth);
  lines << QStringLiteral("<b>Entrega no endereço:</b>");
  const QString addressText = row.text(QStringLiteral("delivery_address"));
  // An address that is blank after trimming control characters prints the marker instead of being
  // parsed.
  if (trimControl(addressText).isEmpty()) {
    lines << QStringLiteral("<b>**Dados nao localizados**</b>");
  } else {
    const std::unique_ptr<DeliveryAddress> address = DeliveryAddress::fromColumn(addressText);
    lines << customerLine(address->street) + QStringLiteral(", ") + customerLine(address->number) +
                 QStringLiteral(" -  ") + customerLine(address->district) + QStringLiteral(" - ") +
                 customerLine(address->zipCode);
    // The reference and complement lines appear only when the field is non-empty before it is
    // cleaned.
    if (!address->reference.isEmpty())
      lines << QStringLiteral("Referência: ") + customerLine(address->reference);
    if (!address->complement.isEmpty())
      lines << QStringLiteral("Complemento: ") + customerLine(address->complement);
  }
  lines << separator(paperWidth);
  return lines;
}

QStringList ReceiptComposer::valuesBlock(const OrderRow& row, const Order& order) const {
  const int paperWidth = m_options.storedPaperWidth;
  const RegionalSettings& regional = m_options.regional;
  const double total = row.number(QStringLiteral("price_total"));
  const double exchanged = row.number(QStringLiteral("price_exchanged"));
  QStringList lines;
  lines << QStringLiteral("<b>Valores:</b>");
  lines << QStringLiteral("Sub Total: ") + regional.formatMoney(row.number(QStringLiteral("price_order")));
  if (order.priceDiscount > 0)
    lines << QStringLiteral("Desconto: ") + regional.formatMoney(order.priceDiscount);
  lines << QStringLiteral("Taxa de entrega: ") +
               regional.formatMoney(row.number(QStringLiteral("price_delivery")));
  lines << QStringLiteral("<b>Valor Total:</b> ") + regional.formatMoney(total);
  // Change is printed only for a positive amount tendered; with a total of 42.50 and 50.00
  // tendered, the lines are 50.00 and 7.50.
  if (exchanged > 0) {
    lines << QStringLiteral("Troco Para: ") + regional.formatMoney(exchanged);
    lines << QStringLiteral("Valor Troco: ") + regional.formatMoney(exchanged - total);
  }
  lines << separator(paperWidth);
  // Payment methods 0, 1 and 2 are named; any other value prints no payment line.
  switch (row.integer(QStringLiteral("payment_method"))) {
    case 0:
      lines << QStringLiteral("<b>Forma de pagamento:</b> Dinheiro");
      break;
    case 1:
      lines << QStringLiteral("<b>Forma de pagamento:</b> Cartão");
      break;
    case 2:
      lines << QStringLiteral("<b>Forma de pagamento:</b> Pix");
      break;
    default:
      break;
  }
  lines << generalNote(order, paperWidth);
  return lines;
}

QStringList ReceiptComposer::generalNote(const Order& order, int paperWidth) {
  const QStringList note = customerNoteLines(order.note);
  // A note holding only line breaks yields no lines, so no separators are printed either.
  if (note.isEmpty()) return {};
  return QStringList{separator(paperWidth), QStringLiteral("<b>Obs geral:</b>")} + note +
         QStringList{separator(paperWidth)};
}

// The size counts two extra characters per line for CR LF: lines "ab" and "" give "ab\r\n\r\n", 6
// characters.
QString receiptText(const QStringList& lines) {
  QString text;
  qsizetype size = 0;
  for (const QString& line : lines) size += line.size() + 2;
  text.reserve(size);
  for (const QString& line : lines) {
    text += line;
    text += QLatin1StringView("\r\n");
  }
  return text;
}

}  // namespace impresso
