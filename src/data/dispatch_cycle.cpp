// The dispatch cycle: one pass over the store's accepted, unprinted orders.
#include "common/error.h"
#include "common/text.h"
#include "data/dmconexao.h"
#include "data/mysql_error.h"
#include "data/mysql_library.h"
#include "data/receipt_composer.h"
#include "data/remote_database.h"
#include "data/sql_statements.h"
#include "entities/entity_order.h"
#include "platform/regional_settings.h"

namespace impresso {

namespace {

bool configured(const QString& printer) { return !trimControl(printer).isEmpty(); }

// The customer of an order that no slot composed: read from its own order data, never another's.
QString customerOf(const OrderRow& row) {
  try {
    return TEntityOrder::JsonToObject(row.text(QStringLiteral("order_data")))->CustomerName();
  } catch (const std::exception&) {
    return {};
  }
}

}  // namespace

void Tdmconexao::Imprimir(const std::function<void(const QString&)>& Value, int PaperSize) {
  FOnPrint = Value;
  const MysqlThreadScope mysqlThread;  // the cycle runs on a worker of its own
  QStringList lines;
  std::unique_ptr<TEntityOrder> order;
  try {
    std::unique_ptr<MysqlQuery> orders = FRemote->CreateNewQuery(sql::ordersStatement(Registro().id()));
    QSet<QString> seen;
    while (!orders->eof()) {
      seen.insert(orders->text(QStringLiteral("id")));
      handleOrder(*orders, lines, order, PaperSize);
      orders->next();
    }
    orders->close();
    // Orders that left the selection (printed, cancelled) may be reported again if they return.
    for (auto it = FReportedOrderFailures.begin(); it != FReportedOrderFailures.end();)
      it = seen.contains(it.key()) ? std::next(it) : FReportedOrderFailures.erase(it);
    FReportedCycleError.clear();
  } catch (const std::exception& e) {
    // The connection failed for the whole cycle: say so once, then let the caller drop it.
    const QString error = errorText(e);
    if (error != FReportedCycleError) {
      FReportedCycleError = error;
      NotifyPrinted(QStringLiteral("Falha ao buscar os pedidos: ") + error);
    }
    throw;
  }
}

void Tdmconexao::handleOrder(MysqlQuery& orders, QStringList& lines, std::unique_ptr<TEntityOrder>& order,
                             int PaperSize) {
  const TRegistro& reg = Registro();
  const QString id = orders.text(QStringLiteral("id"));
  const QString code = orders.text(QStringLiteral("code"));

  struct Slot {
    TpImpressora slot;
    bool summary;
  };
  std::vector<Slot> targets;
  if (configured(reg.Impressora3()) && !orders.text(QStringLiteral("delivery_table")).isEmpty()) {
    targets.push_back({TpImpressora::Impressora_3, reg.Check_Resumida3()});
  } else {
    if (configured(reg.Impressora())) targets.push_back({TpImpressora::impressora_1, reg.Check_Resumida1()});
    if (configured(reg.Impressora2())) targets.push_back({TpImpressora::IMpressora_2, reg.Check_Resumida2()});
  }

  try {
    for (const Slot& s : targets) {
      lines.clear();
      ReceiptComposer composer(orders, lines, PaperSize, reg, *FRemote, order);
      composer.ComposeReceipt(s.summary);
      Imprimir(reg.Impressao() != 1, receiptText(lines), PaperSize, s.slot);
    }
  } catch (const std::exception& e) {
    // A lost connection ends the cycle; any other failure leaves this order unmarked for the next
    // cycle while the others go on.
    if (auto* mysql = dynamic_cast<const MysqlError*>(&e); mysql && mysql->connectionLost()) throw;
    reportOrderFailure(id, code, errorText(e));
    return;
  }

  const QString customer = targets.empty() ? customerOf(orders) : (order ? order->CustomerName() : QString());
  const QString created = regionalSettings().formatDateTime(QStringLiteral("dd/mm/yyyy\" às \"hh:mm"),
                                                            orders.dateTime(QStringLiteral("date_created")));
  NotifyPrinted(code + QStringLiteral(" - ") + customer + QStringLiteral(" WhatsApp: ") +
                orders.text(QStringLiteral("whatsapp")) + QStringLiteral(" - : ") + created);
  FRemote->ExecSQL(sql::markPrintedStatement(reg.ReceberAuto(), id));
  FReportedOrderFailures.remove(id);
}

void Tdmconexao::reportOrderFailure(const QString& id, const QString& code, const QString& error) {
  QSet<QString>& reported = FReportedOrderFailures[id];
  if (reported.contains(error)) return;
  reported.insert(error);
  NotifyPrinted(QStringLiteral("Pedido ") + code + QStringLiteral(" não impresso: ") + error);
}

void Tdmconexao::NotifyPrinted(const QString& text) {
  if (!FOnPrint) return;
  if (trimControl(text).isEmpty()) {
    FOnPrint(text);
    return;
  }
  const QDateTime now = FClock ? FClock() : QDateTime::currentDateTime();
  FOnPrint(regionalSettings().formatDateTime(QStringLiteral("dd-mm-yy hh:mm:ss\" - \""), now) + text);
}

}  // namespace impresso
