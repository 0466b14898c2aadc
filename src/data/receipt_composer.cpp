/*
 * Builds one receipt as a list of lines from an order row. ComposeReceipt parses the row's
 * order_data into the shared current-order slot. It then appends the header, the delivery block
 * (full mode only), the products section, and either the values block or, in summary mode, only
 * the general note. The header, delivery and values blocks size their separators from the print
 * settings' TamanhoPapel, while ComposeReceipt's own separators and the products use the
 * paperWidth given to the constructor. Money and dates are formatted through regional_, and
 * receiptText joins the finished list for printing.
 */
#include "data/receipt_composer.h"

#include "common/text.h"

namespace impresso {

ReceiptComposer::ReceiptComposer(const OrderRow& row, QStringList& lines, int paperWidth, const TRegistro& registro,
                                 CategoryNames& categories, std::unique_ptr<TEntityOrder>& currentOrder)
    : row_(row),
      lines_(lines),
      paperWidth_(paperWidth),
      registro_(registro),
      categories_(categories),
      currentOrder_(currentOrder),
      regional_(impresso::regionalSettings()) {}

void ReceiptComposer::ComposeReceipt(bool summary) {
  // Release the previous order first, so a failed reading never leaves another order's data in
  // the slot for the cycle's log line.
  currentOrder_.reset();
  currentOrder_ = TEntityOrder::JsonToObject(row_.text(QStringLiteral("order_data")));
  const TEntityOrder& order = *currentOrder_;

  // Header and delivery take their separator width from TamanhoPapel, not paperWidth_, so the two
  // widths match only when the caller passed the same value.
  AddHeaderBlock(row_, lines_, order, registro_.TamanhoPapel());
  // Summary receipts also leave out the values block below and the prices in the products.
  if (!summary) AddDeliveryBlock(row_, lines_, registro_.TamanhoPapel());

  // The empty line sets the products title apart from the block above it.
  lines_ << QString() << QStringLiteral("<b>Produtos do Pedido</b>");
  AddSeparator(lines_, paperWidth_);
  AddProducts(lines_, order, summary, paperWidth_);

  // In full mode the general note is printed by AddValuesBlock after the payment method; only
  // summary mode prints it here.
  if (!summary) {
    AddValuesBlock(row_, lines_, order, registro_.TamanhoPapel());
  } else if (!order.note().isEmpty()) {
    AddSeparator(lines_, paperWidth_);
    lines_ << QStringLiteral("<b>Obs geral:</b>") << order.note();
    AddSeparator(lines_, paperWidth_);
  }
}

void ReceiptComposer::AddSeparator(QStringList& lines, int paperWidth) {
  // Width 58 gives 31 dashes; 80, 0 or any other value gives 41.
  lines << QString(paperWidth == 58 ? 31 : 41, QLatin1Char('-'));
}

QString ReceiptComposer::receiptDateTime(const QDateTime& value) const {
  // The double-quoted " às " is literal text between the date and the time parts.
  return regional_.formatDateTime(QStringLiteral("dd/mm/yyyy\" às \"hh:mm"), value);
}

void ReceiptComposer::AddHeaderBlock(const OrderRow& row, QStringList& lines, const TEntityOrder& order,
                                     int paperWidth) const {
  lines << QStringLiteral("<b>") + row.text(QStringLiteral("code")) + QStringLiteral("</b>");
  lines << row.text(QStringLiteral("name"));
  AddSeparator(lines, paperWidth);
  lines << QStringLiteral("Data: ") + receiptDateTime(row.dateTime(QStringLiteral("date_created")));
  // Only exactly 1 marks a scheduled order; its date is framed by two empty lines.
  if (row.integer(QStringLiteral("is_schedule_order")) == 1) {
    lines << QString();
    lines << QStringLiteral("<b>Agendado para o dia:</b> ") +
                 receiptDateTime(row.dateTime(QStringLiteral("datetime_schedule_order")));
    lines << QString();
  }
  lines << QStringLiteral("<b>Detalhes do comprador:</b>");
  // With no customer name in the order JSON, the row's username2 and whatsapp2 columns are printed
  // instead of the name and whatsapp.
  if (order.CustomerName().isEmpty()) {
    lines << QStringLiteral("Usuário: ") + row.text(QStringLiteral("username2"));
    lines << QStringLiteral("WhatsApp: ") + row.text(QStringLiteral("whatsapp2"));
  } else {
    lines << QStringLiteral("Nome: ") + order.CustomerName();
    lines << QStringLiteral("WhatsApp: ") + row.text(QStringLiteral("whatsapp"));
  }
  AddSeparator(lines, paperWidth);
}

void ReceiptComposer::AddDeliveryBlock(const OrderRow& row, QStringList& lines, int paperWidth) const {
  // delivery_type 1 is pickup: one line and no separator. Every other value is printed as
  // delivery.
  if (row.integer(QStringLiteral("delivery_type")) == 1) {
    lines << QStringLiteral("<b>Tipo de entrega</b>: Retira no local");
    return;
  }
  lines << QStringLiteral("<b>Tipo de entrega</b>: Delivery");
  AddSeparator(lines, paperWidth);
  lines << QStringLiteral("<b>Entrega no endereço:</b>");
  const QString addressText = row.text(QStringLiteral("delivery_address"));
  // An address that is empty after trimControl prints a placeholder instead of being parsed.
  if (trimControl(addressText).isEmpty()) {
    lines << QStringLiteral("<b>**Dados nao localizados**</b>");
  } else {
    const std::unique_ptr<TEntityDeliveryTax> address = TEntityDeliveryTax::JSONToObject(addressText);
    // Street, number, district and zip code share one line even when some are empty. Reference and
    // complement get their own lines only when non-empty.
    lines << address->Street() + QStringLiteral(", ") + address->Number() + QStringLiteral(" -  ") +
                 address->District() + QStringLiteral(" - ") + address->ZipCode();
    if (!address->Reference().isEmpty()) lines << QStringLiteral("Referência: ") + address->Reference();
    if (!address->Complement().isEmpty()) lines << QStringLiteral("Complemento: ") + address->Complement();
  }
  AddSeparator(lines, paperWidth);
}

void ReceiptComposer::AddValuesBlock(const OrderRow& row, QStringList& lines, const TEntityOrder& order,
                                     int paperWidth) const {
  const double total = row.number(QStringLiteral("price_total"));
  const double exchanged = row.number(QStringLiteral("price_exchanged"));
  lines << QStringLiteral("<b>Valores:</b>");
  lines << QStringLiteral("Sub Total: ") + regional_.formatMoney(row.number(QStringLiteral("price_order")));
  // The discount comes from the order JSON and shows only when positive. The subtotal and delivery
  // fee come from the row and always show.
  if (order.priceDiscount() > 0) lines << QStringLiteral("Desconto: ") + regional_.formatMoney(order.priceDiscount());
  lines << QStringLiteral("Taxa de entrega: ") + regional_.formatMoney(row.number(QStringLiteral("price_delivery")));
  lines << QStringLiteral("<b>Valor Total:</b> ") + regional_.formatMoney(total);
  // Change is the amount paid with minus the total. For example, exchanged 50 and total 37.5 print
  // Valor Troco 12.5.
  if (exchanged > 0) {
    lines << QStringLiteral("Troco Para: ") + regional_.formatMoney(exchanged);
    lines << QStringLiteral("Valor Troco: ") + regional_.formatMoney(exchanged - total);
  }
  AddSeparator(lines, paperWidth);
  // Only methods 0, 1 and 2 write a line; any other value leaves the separator above with no
  // payment line.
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
  if (!order.note().isEmpty()) {
    AddSeparator(lines, paperWidth);
    lines << QStringLiteral("<b>Obs geral:</b>") << order.note();
    AddSeparator(lines, paperWidth);
  }
}

// Reserves the exact final length, each line plus 2 for CR LF, so the string allocates once. For
// example, lines "ab" and "" reserve 6 and give "ab\r\n\r\n"; an empty list gives an empty text.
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
