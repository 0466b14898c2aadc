#include "receipt/receipt_composer.h"

#include "common/text.h"

namespace impresso {

ReceiptComposer::ReceiptComposer(const OrderRow& row, QStringList& lines, int paperWidth,
                                 const PrintSettings& settings, CategoryNames& categories,
                                 std::unique_ptr<Order>& currentOrder)
    : m_row(row),
      m_lines(lines),
      m_paperWidth(paperWidth),
      m_settings(settings),
      m_categories(categories),
      m_currentOrder(currentOrder),
      m_regional(impresso::regionalSettings()) {}

void ReceiptComposer::compose(bool summary) {
  // Release the previous order first, so a failed reading never leaves another order's data in
  // the slot for the cycle's log line.
  m_currentOrder.reset();
  m_currentOrder = Order::fromJson(m_row.text(QStringLiteral("order_data")));
  const Order& order = *m_currentOrder;

  // The header, delivery and values blocks are ruled for the stored paper width, the products
  // for the width the cycle prints at.
  addHeaderBlock(m_row, m_lines, order, m_settings.paperWidth);
  if (!summary) addDeliveryBlock(m_row, m_lines, m_settings.paperWidth);

  m_lines << QString() << QStringLiteral("<b>Produtos do Pedido</b>");
  addSeparator(m_lines, m_paperWidth);
  addProducts(m_lines, order, summary, m_paperWidth);

  if (!summary) {
    addValuesBlock(m_row, m_lines, order, m_settings.paperWidth);
  } else if (!order.note.isEmpty()) {
    addSeparator(m_lines, m_paperWidth);
    m_lines << QStringLiteral("<b>Obs geral:</b>") << order.note;
    addSeparator(m_lines, m_paperWidth);
  }
}

void ReceiptComposer::addSeparator(QStringList& lines, int paperWidth) {
  lines << QString(paperWidth == 58 ? 31 : 41, QLatin1Char('-'));
}

QString ReceiptComposer::receiptDateTime(const QDateTime& value) const {
  return m_regional.formatDateTime(QStringLiteral("dd/mm/yyyy\" às \"hh:mm"), value);
}

void ReceiptComposer::addHeaderBlock(const OrderRow& row, QStringList& lines, const Order& order,
                                     int paperWidth) const {
  lines << QStringLiteral("<b>") + row.text(QStringLiteral("code")) + QStringLiteral("</b>");
  lines << row.text(QStringLiteral("name"));
  addSeparator(lines, paperWidth);
  lines << QStringLiteral("Data: ") + receiptDateTime(row.dateTime(QStringLiteral("date_created")));
  if (row.integer(QStringLiteral("is_schedule_order")) == 1) {
    lines << QString();
    lines << QStringLiteral("<b>Agendado para o dia:</b> ") +
                 receiptDateTime(row.dateTime(QStringLiteral("datetime_schedule_order")));
    lines << QString();
  }
  lines << QStringLiteral("<b>Detalhes do comprador:</b>");
  if (order.customerName.isEmpty()) {
    lines << QStringLiteral("Usuário: ") + row.text(QStringLiteral("username2"));
    lines << QStringLiteral("WhatsApp: ") + row.text(QStringLiteral("whatsapp2"));
  } else {
    lines << QStringLiteral("Nome: ") + order.customerName;
    lines << QStringLiteral("WhatsApp: ") + row.text(QStringLiteral("whatsapp"));
  }
  addSeparator(lines, paperWidth);
}

void ReceiptComposer::addDeliveryBlock(const OrderRow& row, QStringList& lines, int paperWidth) const {
  if (row.integer(QStringLiteral("delivery_type")) == 1) {
    lines << QStringLiteral("<b>Tipo de entrega</b>: Retira no local");
    return;
  }
  lines << QStringLiteral("<b>Tipo de entrega</b>: Delivery");
  addSeparator(lines, paperWidth);
  lines << QStringLiteral("<b>Entrega no endereço:</b>");
  const QString addressText = row.text(QStringLiteral("delivery_address"));
  if (trimControl(addressText).isEmpty()) {
    lines << QStringLiteral("<b>**Dados nao localizados**</b>");
  } else {
    const std::unique_ptr<DeliveryAddress> address = DeliveryAddress::fromColumn(addressText);
    lines << address->street + QStringLiteral(", ") + address->number + QStringLiteral(" -  ") +
                 address->district + QStringLiteral(" - ") + address->zipCode;
    if (!address->reference.isEmpty()) lines << QStringLiteral("Referência: ") + address->reference;
    if (!address->complement.isEmpty()) lines << QStringLiteral("Complemento: ") + address->complement;
  }
  addSeparator(lines, paperWidth);
}

void ReceiptComposer::addValuesBlock(const OrderRow& row, QStringList& lines, const Order& order,
                                     int paperWidth) const {
  const double total = row.number(QStringLiteral("price_total"));
  const double exchanged = row.number(QStringLiteral("price_exchanged"));
  lines << QStringLiteral("<b>Valores:</b>");
  lines << QStringLiteral("Sub Total: ") + m_regional.formatMoney(row.number(QStringLiteral("price_order")));
  if (order.priceDiscount > 0)
    lines << QStringLiteral("Desconto: ") + m_regional.formatMoney(order.priceDiscount);
  lines << QStringLiteral("Taxa de entrega: ") +
               m_regional.formatMoney(row.number(QStringLiteral("price_delivery")));
  lines << QStringLiteral("<b>Valor Total:</b> ") + m_regional.formatMoney(total);
  if (exchanged > 0) {
    lines << QStringLiteral("Troco Para: ") + m_regional.formatMoney(exchanged);
    lines << QStringLiteral("Valor Troco: ") + m_regional.formatMoney(exchanged - total);
  }
  addSeparator(lines, paperWidth);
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
  if (!order.note.isEmpty()) {
    addSeparator(lines, paperWidth);
    lines << QStringLiteral("<b>Obs geral:</b>") << order.note;
    addSeparator(lines, paperWidth);
  }
}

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
