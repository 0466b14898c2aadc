#include "cli/render_command.h"

#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QSaveFile>
#include <memory>

#include "cli/template_location.h"
#include "common/error.h"
#include "orders/order_file.h"
#include "platform/regional_settings.h"
#include "receipt/escpos_encoder.h"
#include "receipt/receipt_composer.h"
#include "reports/report.h"
#include "reports/report_export.h"
#include "service/print_job.h"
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

// The lines the dispatch cycle would compose for a printer slot with this paper and mode.
QStringList composeReceipt(OrderFile& order, const RenderOptions& options) {
  const ScopedRegionalSettings regional(RegionalSettings::brazilian());
  PrintSettings settings;
  settings.paperWidth = options.paperWidth;
  QStringList lines;
  std::unique_ptr<Order> current;
  ReceiptComposer composer(order.row, lines, options.paperWidth, settings, order.categories, current);
  // The composer's own message does not say which document it could not read.
  try {
    Order::fromJson(order.row.text(QStringLiteral("order_data")));
  } catch (const Error& e) {
    throw Error(QStringLiteral("\"order_data\" não é um pedido válido: %1").arg(e.message()));
  }
  try {
    composer.compose(options.summary);
  } catch (const Error& e) {
    // With the order read, the address is the only document left to fail as no object.
    if (e.message() == QLatin1String("The input value is not a valid Object"))
      throw Error(QStringLiteral("\"delivery_address\" não é um endereço válido: %1").arg(e.message()));
    throw Error(QStringLiteral("Não foi possível compor o comprovante: %1").arg(e.message()));
  }
  return lines;
}

QSaveFile& openOutput(QSaveFile& out) {
  if (!out.open(QIODevice::WriteOnly))
    throw Error(QStringLiteral("Não foi possível gravar \"%1\": %2").arg(out.fileName(), out.errorString()));
  return out;
}

void commitOutput(QSaveFile& out) {
  if (!out.commit())
    throw Error(QStringLiteral("Não foi possível gravar \"%1\": %2").arg(out.fileName(), out.errorString()));
}

void writeOutput(Report& report, const RenderOptions& options) {
  const QVector<PreparedPage>& pages = report.preparedPages();
  if (pages.isEmpty()) throw Error(QStringLiteral("O modelo não produziu nenhuma página"));
  switch (options.output) {
    case OutputKind::Pdf: {
      // The title the print job gives the printer's document.
      const QString title =
          report.title().isEmpty() ? QFileInfo(report.fileName()).completeBaseName() : report.title();
      QSaveFile out(options.outFile);
      writePdf(openOutput(out), pages, title);
      commitOutput(out);
      return;
    }
    case OutputKind::Png: {
      const QImage image = pagesImage(pages, kImageDpi);
      if (image.isNull()) throw Error(QStringLiteral("Não foi possível desenhar a imagem do comprovante"));
      QSaveFile out(options.outFile);
      if (!image.save(&openOutput(out), "PNG"))
        throw Error(QStringLiteral("Não foi possível gravar a imagem \"%1\"").arg(options.outFile));
      commitOutput(out);
      return;
    }
    case OutputKind::Text: {
      TextExport text;
      text.setFileName(options.outFile);
      text.exportPages(pages, report.title());
      return;
    }
    case OutputKind::EscPos:
      break;  // written without the template
  }
}

// The bytes a raw queue's printer gets for the receipt, with margin 0; no template.
void writeEscPos(const QString& receipt, const RenderOptions& options) {
  const QByteArray bytes = encodeEscPos(receipt, 0);
  QSaveFile out(options.outFile);
  if (openOutput(out).write(bytes) != bytes.size())
    throw Error(QStringLiteral("Não foi possível gravar \"%1\": %2").arg(out.fileName(), out.errorString()));
  commitOutput(out);
}

}  // namespace

void renderReceipt(const RenderOptions& options) {
  if (options.output == OutputKind::EscPos) {
    OrderFile order = readOrderFile(options.orderFile);
    writeEscPos(receiptText(composeReceipt(order, options)), options);
    return;
  }
  const QString templateFile = findTemplate(options.templateFile);
  OrderFile order = readOrderFile(options.orderFile);
  const QString receipt = receiptText(composeReceipt(order, options));

  // Laid out by the print job itself, as a printer slot with margin 0 gets it; no database: the
  // receipt statement hands the text back unchanged.
  PrintSettings settings;
  settings.paperWidth = options.paperWidth;
  settings.printer(PrinterSlot::First).leftMargin = 0;
  PrintJob job(settings, [](const QString& text) { return text; });
  job.setTemplateFile(templateFile);
  job.layOut(receipt, options.paperWidth, PrinterSlot::First,
             [&](Report& report) { writeOutput(report, options); });
}

}  // namespace impresso::cli
