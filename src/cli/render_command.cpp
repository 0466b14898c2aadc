#include "cli/render_command.h"

#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <memory>
#include <optional>

#include "cli/template_location.h"
#include "common/error.h"
#include "common/whole_file.h"
#include "db/mysql_query.h"
#include "orders/order_database.h"
#include "orders/order_file.h"
#include "orders/order_statements.h"
#include "platform/regional_settings.h"
#include "receipt/escpos_encoder.h"
#include "receipt/receipt_composer.h"
#include "reports/report.h"
#include "reports/report_export.h"
#include "service/receipt_renderer.h"
#include "settings/local_settings.h"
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

// The lines the dispatch cycle would compose for a printer slot with these settings, paper and
// mode.
QStringList slotReceipt(const OrderRow& row, CategoryNames& categories, const PrintSettings& settings,
                        int paperWidth, bool summary) {
  const ScopedRegionalSettings regional(RegionalSettings::brazilian());
  const std::unique_ptr<Order> order = Order::fromJson(row.text(QStringLiteral("order_data")));
  return composeReceipt(row, *order, ReceiptOptions::of(settings, paperWidth, summary), categories);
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

// The store's order from the database configured in the working directory, composed with the
// user's print settings, as the service printed it.
QStringList composeStoredOrder(const QString& code, std::optional<int> paper, bool summary, int& paperWidth) {
  if (!QFileInfo::exists(QString::fromLatin1(LocalSettings::kSettingsFile)))
    throw Error(QStringLiteral("Nenhuma configuração nesta pasta: %1 não encontrado")
                    .arg(QString::fromLatin1(LocalSettings::kSettingsFile)));
  LocalSettings local;
  local.open();
  const ConnectionSettings connection = local.connection();
  if (connection.id <= 0)
    throw Error(QStringLiteral("Nenhuma conexão com o banco de dados configurada nesta pasta"));
  const PrintSettings settings = PrintSettings::load();
  const bool storedPaperValid = settings.paperWidth == 58 || settings.paperWidth == 80;
  paperWidth = paper.value_or(storedPaperValid ? settings.paperWidth : 80);

  OrderDatabase database([&settings] { return settings.storeId; });
  std::unique_ptr<MysqlQuery> order;
  try {
    database.connect(false, connection);
    order = database.connection().openQuery(sql::orderByCodeStatement(settings.storeId), {MysqlParam(code)});
  } catch (const MysqlError& e) {
    throw Error(
        QStringLiteral("Não foi possível ler o pedido %1 do banco de dados: %2").arg(code, e.message()));
  }
  if (order->recordCount() == 0)
    throw Error(QStringLiteral("Pedido %1 não encontrado na loja %2").arg(code).arg(settings.storeId));
  try {
    return slotReceipt(*order, database, settings, paperWidth, summary);
  } catch (const Error& e) {
    throw Error(
        QStringLiteral("Não foi possível compor o comprovante do pedido %1: %2").arg(code, e.message()));
  }
}

void writeOutput(Report& report, const RenderOptions& options) {
  const QVector<PreparedPage>& pages = report.preparedPages();
  if (pages.isEmpty()) throw Error(QStringLiteral("O modelo não produziu nenhuma página"));
  switch (options.output) {
    case OutputKind::Pdf: {
      // The title the print job gives the printer's document.
      const QString title =
          report.title().isEmpty() ? QFileInfo(report.fileName()).completeBaseName() : report.title();
      PdfExport pdf;
      pdf.setFileName(options.outFile);
      pdf.exportPages(pages, title);
      return;
    }
    case OutputKind::Png: {
      const QImage image = pagesImage(pages, kImageDpi);
      if (image.isNull()) throw Error(QStringLiteral("Não foi possível desenhar a imagem do comprovante"));
      WholeFile out(options.outFile);
      if (!image.save(&out, "PNG"))
        throw Error(QStringLiteral("Não foi possível gravar a imagem \"%1\"").arg(options.outFile));
      out.commit();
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
  WholeFile out(options.outFile);
  out.write(encodeEscPos(receipt, 0));
  out.commit();
}

}  // namespace

void renderReceipt(const RenderOptions& options) {
  // The ESC/POS bytes come from the composed text alone: no template is needed.
  const QString templateFile =
      options.output == OutputKind::EscPos ? QString() : findTemplate(options.templateFile);
  int paperWidth = options.paperWidth.value_or(80);
  QString receipt;
  if (options.orderCode) {
    receipt =
        receiptText(composeStoredOrder(*options.orderCode, options.paperWidth, options.summary, paperWidth));
  } else {
    OrderFile order = readOrderFile(options.orderFile);
    receipt = receiptText(composeOrderFile(order, paperWidth, options.summary));
  }
  if (options.output == OutputKind::EscPos) {
    writeEscPos(receipt, options);
    return;
  }

  // Laid out by the print job itself, as a printer slot with margin 0 gets it; no database: the
  // receipt statement hands the text back unchanged.
  PrintSettings settings;
  settings.paperWidth = paperWidth;
  settings.printer(PrinterSlot::First).leftMargin = 0;
  ReceiptRenderer renderer(settings);
  renderer.setTemplateFile(templateFile);
  renderer.layOut(receipt, paperWidth, PrinterSlot::First,
                  [&](Report& report) { writeOutput(report, options); });
}

}  // namespace impresso::cli
