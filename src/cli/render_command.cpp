/*
 * Renders one receipt, either from an order file through the Qt-Core-only path of receipt_output
 * or from an order stored in the database named by the working folder's settings. For a stored
 * order, composeStoredOrder reads the connection and the print settings, queries the order by its
 * code and composes it with slotReceipt. It reports the paper width it chose through an out
 * parameter, which renderReceipt then passes to writeReceipt.
 */
#include "cli/render_command.h"

#include <QFileInfo>
#include <memory>
#include <optional>

#include "cli/receipt_output.h"
#include "cli/template_location.h"
#include "common/error.h"
#include "db/mysql_query.h"
#include "orders/order_database.h"
#include "orders/order_statements.h"
#include "receipt/receipt_composer.h"
#include "settings/local_settings.h"
#include "settings/print_settings.h"

namespace impresso::cli {
namespace {

// The store's order from the database configured in the working directory, composed with the
// user's print settings, as the service printed it.
QStringList composeStoredOrder(const QString& code, std::optional<int> paper, bool summary, int& paperWidth) {
  // Checked first, so that a folder without settings is reported by the file's name.
  if (!QFileInfo::exists(QString::fromLatin1(LocalSettings::kSettingsFile)))
    throw Error(QStringLiteral("Nenhuma configuração nesta pasta: %1 não encontrado")
                    .arg(QString::fromLatin1(LocalSettings::kSettingsFile)));
  LocalSettings local;
  local.open();
  const ConnectionSettings connection = local.connection();
  if (connection.id <= 0)
    throw Error(QStringLiteral("Nenhuma conexão com o banco de dados configurada nesta pasta"));
  const PrintSettings settings = PrintSettings::load();
  // A paper width given on the command line wins. Otherwise a stored 58 or 80 is used, and any
  // other stored value falls back to 80.
  const bool storedPaperValid = settings.paperWidth == 58 || settings.paperWidth == 80;
  paperWidth = paper.value_or(storedPaperValid ? settings.paperWidth : 80);

  // The database asks for the store id through this callback; settings outlives every use because
  // the function ends first.
  OrderDatabase database([&settings] { return settings.storeId; });
  std::unique_ptr<MysqlQuery> order;
  try {
    database.connect(false, connection);
    // The order code is bound as a parameter rather than spliced into the statement.
    order = database.connection().openQuery(sql::orderByCodeStatement(settings.storeId), {MysqlParam(code)});
  } catch (const MysqlError& e) {
    throw Error(
        QStringLiteral("Não foi possível ler o pedido %1 do banco de dados: %2").arg(code, e.message()));
  }
  // No row means the code is unknown in this store; the message names the store, so a wrong store
  // id shows.
  if (order->recordCount() == 0)
    throw Error(QStringLiteral("Pedido %1 não encontrado na loja %2").arg(code).arg(settings.storeId));
  try {
    return slotReceipt(*order, database, settings, paperWidth, summary);
  } catch (const Error& e) {
    throw Error(
        QStringLiteral("Não foi possível compor o comprovante do pedido %1: %2").arg(code, e.message()));
  }
}

}  // namespace

// An order file takes the shared path, but with the Qt Gui writer, so PNG output is available here
// too.
void renderReceipt(const RenderOptions& options) {
  if (!options.orderCode) {
    renderOrderFile(options, writeReceipt);
    return;
  }
  // A missing template is said before the database is asked.
  if (options.output != OutputKind::EscPos) findTemplate(options.templateFile);
  // composeStoredOrder overwrites this value; 80 is only its starting value.
  int paperWidth = 80;
  const QString receipt =
      receiptText(composeStoredOrder(*options.orderCode, options.paperWidth, options.summary, paperWidth));
  writeReceipt(receipt, paperWidth, options);
}

}  // namespace impresso::cli
