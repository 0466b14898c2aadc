#include "cli/receipt_output.h"

#include <QFile>
#include <QFileInfo>
#include <memory>

#include "cli/template_location.h"
#include "common/error.h"
#include "common/whole_file.h"
#include "orders/order_file.h"
#include "platform/regional_settings.h"
#include "receipt/escpos_encoder.h"
#include "receipt/receipt_composer.h"
#include "reports/pdf_document.h"
#include "service/receipt_layout.h"
#include "settings/print_settings.h"

namespace impresso::cli {
namespace {

// An order is a few kilobytes; this only keeps a wrong file from filling the memory.
constexpr qint64 kMaxOrderFileSize = 64 * 1024 * 1024;

OrderFile readOrderFile(const QString& name) {
  const auto unreadable = [&](const QString& reason) {
    return Error(QStringLiteral("Não foi possível ler o arquivo do pedido \"%1\": %2").arg(name, reason));
  };
  if (!QFileInfo::exists(name)) throw unreadable(QStringLiteral("arquivo não encontrado"));
  if (!QFileInfo(name).isFile()) throw unreadable(QStringLiteral("não é um arquivo"));
  QFile file(name);
  if (!file.open(QIODevice::ReadOnly)) throw unreadable(file.errorString());
  if (file.size() > kMaxOrderFileSize)
    throw Error(QStringLiteral("O arquivo do pedido \"%1\" é grande demais").arg(name));
  const QByteArray json = file.readAll();
  try {
    return OrderFile::fromJson(json);
  } catch (const Error& e) {
    throw Error(QStringLiteral("Arquivo do pedido \"%1\": %2").arg(name, e.message()));
  }
}

QStringList composeOrderFile(OrderFile& order, int paperWidth, bool summary) {
  PrintSettings settings;
  settings.paperWidth = paperWidth;
  try {
    return slotReceipt(order.row, order.categories, settings, paperWidth, summary);
  } catch (const Error& e) {
    // The composer's own message does not say which document it could not read.
    switch (e.kind()) {
      case ErrorKind::BadOrder:
        throw Error(QStringLiteral("\"order_data\" não é um pedido válido: %1").arg(e.message()));
      case ErrorKind::BadAddress:
        throw Error(QStringLiteral("\"delivery_address\" não é um endereço válido: %1").arg(e.message()));
      default:
        throw Error(QStringLiteral("Não foi possível compor o comprovante: %1").arg(e.message()));
    }
  }
}

}  // namespace

void writeEscPos(const QString& receipt, const RenderOptions& options) {
  WholeFile out(options.outFile);
  out.write(encodeEscPos(receipt, 0));
  out.commit();
}

bool outputNeedsFonts(OutputKind output) { return output == OutputKind::Pdf || output == OutputKind::Png; }

QStringList slotReceipt(const OrderRow& row, CategoryNames& categories, const PrintSettings& settings,
                        int paperWidth, bool summary) {
  const ScopedRegionalSettings regional(RegionalSettings::brazilian());
  const std::unique_ptr<Order> order = Order::fromJson(row.text(QStringLiteral("order_data")));
  return composeReceipt(row, *order, ReceiptOptions::of(settings, paperWidth, summary), categories);
}

void writeReceiptWithoutQtGui(const QString& receipt, int paperWidth, const RenderOptions& options) {
  if (options.output == OutputKind::EscPos) {
    writeEscPos(receipt, options);
    return;
  }
  // As a printer slot with margin 0 gets it. Text is fixed-width lines in character cells; the
  // PDF is measured with the font file itself, as Qt's layout would.
  PrinterSettings printer;
  printer.leftMargin = 0;
  const bool pdf = options.output == OutputKind::Pdf;
  const LaidOutReceipt laidOut =
      layOutReceipt(receipt, paperWidth, printer, findTemplate(options.templateFile),
                    pdf ? TextMeasure::MonospacedFont : TextMeasure::CharacterCells);
  if (laidOut.pages.isEmpty()) throw Error(QStringLiteral("O modelo não produziu nenhuma página"));
  WholeFile out(options.outFile);
  out.write(pdf ? pdfDocument(laidOut.pages, laidOut.title) : pagesText(laidOut.pages).toUtf8());
  out.commit();
}

void renderOrderFile(const RenderOptions& options, ReceiptWriter writeReceipt) {
  // A missing template is said before the order is read, as for an order of the database.
  if (options.output != OutputKind::EscPos) findTemplate(options.templateFile);
  const int paperWidth = options.paperWidth.value_or(80);
  OrderFile order = readOrderFile(options.orderFile);
  writeReceipt(receiptText(composeOrderFile(order, paperWidth, options.summary)), paperWidth, options);
}

}  // namespace impresso::cli
