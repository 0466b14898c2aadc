#include "service/order_receipts.h"

#include "common/error.h"
#include "orders/order.h"
#include "platform/regional_settings.h"
#include "receipt/receipt_composer.h"

namespace impresso {

namespace {

// The largest receipt the cycle sends or prints. The receipt statement carries the text to the
// server and back in one packet, after the bold markup has made it up to 3.5 times longer: 1 MiB
// stays within the smallest packet limit servers ship with (4 MiB). A larger one would end the
// connection ("server has gone away") at every cycle. 5,000 lines are about 20 m of paper.
constexpr qsizetype kMaxReceiptLines = 5000;
constexpr qsizetype kMaxReceiptBytes = 1024 * 1024;

}  // namespace

std::vector<ReceiptTarget> receiptTargets(const PrintSettings& settings, const OrderRow& row) {
  const bool toTotem = settings.printer(PrinterSlot::Totem).isConfigured() &&
                       !row.text(QStringLiteral("delivery_table")).isEmpty();
  std::vector<ReceiptTarget> targets;
  auto add = [&](PrinterSlot slot) {
    const PrinterSettings& printer = settings.printer(slot);
    if (printer.isConfigured()) targets.push_back({slot, printer.summary});
  };
  if (toTotem) {
    add(PrinterSlot::Totem);
  } else {
    add(PrinterSlot::First);
    add(PrinterSlot::Second);
  }
  return targets;
}

QString boundedReceiptText(const QStringList& lines) {
  const QString text = receiptText(lines);
  const qsizetype lineCount = text.count(u'\n');  // a line may hold line breaks of its own
  // UTF-8 takes one to three bytes per UTF-16 unit: only a text between the two bounds is
  // converted to measure it.
  if (lineCount > kMaxReceiptLines || text.size() > kMaxReceiptBytes ||
      (text.size() * 3 > kMaxReceiptBytes && text.toUtf8().size() > kMaxReceiptBytes))
    throw Error(QStringLiteral("comprovante grande demais (%1 linhas)").arg(lineCount));
  return text;
}

QString customerOf(const OrderRow& row) {
  try {
    return Order::fromJson(row.text(QStringLiteral("order_data")))->customerName;
  } catch (const std::exception&) {
    return {};
  }
}

QString printedOrderLine(const OrderRow& row, const QString& customer) {
  const QString created = regionalSettings().formatDateTime(QStringLiteral("dd/mm/yyyy\" às \"hh:mm"),
                                                            row.dateTime(QStringLiteral("date_created")));
  return row.text(QStringLiteral("code")) + QStringLiteral(" - ") + customer + QStringLiteral(" WhatsApp: ") +
         row.text(QStringLiteral("whatsapp")) + QStringLiteral(" - : ") + created;
}

}  // namespace impresso
