#include "service/print_service.h"

#include "build_config.h"
#include "common/error.h"
#include "common/stop_request.h"
#include "common/text.h"
#include "db/mysql_connection.h"
#include "db/mysql_error.h"
#include "db/mysql_library.h"
#include "orders/order_database.h"
#include "printing/spooler_error.h"
#include "service/log_line.h"
#include "service/print_journal.h"
#include "service/printer_state_text.h"
#include "settings/print_settings.h"
#include "settings/printer_slot_text.h"

namespace impresso {
namespace {

QString storeNotFoundText(qint32 storeId) {
  return QStringLiteral("Loja %1 não encontrada na plataforma").arg(storeId);
}

const QString kNoStoreIdText = QStringLiteral("Falta o código da loja: Configurações > Impressão");

// Nothing could ever print: the orders wait, unmarked, for a printer.
const QString kNoPrinterText = QStringLiteral("Nenhuma impressora configurada: Configurações > Impressão");

}  // namespace

namespace {

// The server an order was read through, as the journal records it: "host:port", the default
// port written out.
QString serverAddressOf(const ConnectionSettings& connection) {
  const QString port =
      connection.port.trimmed().isEmpty() ? QStringLiteral("3306") : connection.port.trimmed();
  return connection.server.trimmed().toLower() + QLatin1Char(':') + port;
}

// Print settings that could not be read: no fault of the connection.
class SettingsLoadError : public Error {
 public:
  using Error::Error;
};

}  // namespace

PrintService::PrintService()
    : m_orderDatabase(std::make_unique<OrderDatabase>([this] { return m_printSettings.storeId; })),
      m_renderer(m_printSettings),
      m_cupsPrinter(m_renderer),
      m_cycle(*m_orderDatabase, m_printSettings) {
  // It holds customers' names and addresses: encrypted with the settings' key.
  PrintJournal::Opened opened =
      PrintJournal::open(QString::fromLatin1(PrintJournal::kFileName), QByteArray(build::kDbPassword));
  m_journal = std::move(opened.journal);
  if (!opened.message.isEmpty()) m_cycle.logAtNextRun(opened.message);
  m_cycle.setJournal(*m_journal);
  m_cycle.setPrinter(*m_printer);
}

PrintService::~PrintService() {
  // The cycle's queries go before the connection.
  m_orderDatabase.reset();
}

void PrintService::connect(bool recover) {
  // Settings that fail to load leave the previous ones in place: the connect fails either way.
  try {
    m_printSettings = PrintSettings::load();
  } catch (const std::exception& e) {
    throw SettingsLoadError(errorText(e));
  }
  m_orderDatabase->connect(recover, m_connection);
  // Orders are told apart by their database, never by the address it was reached through.
  m_cycle.setOrigin(m_connection.database.trimmed(), serverAddressOf(m_connection));
  const QString session = m_orderDatabase->connection().sessionCertificate();
  if (m_connection.certificateFingerprint.isEmpty() && !session.isEmpty()) {
    // A first encrypted session: trusted, and TLS required, from now on, by this run's reconnects too.
    m_connection.certificateFingerprint = session;
    m_connection.requireTls = true;
    m_firstCertificate = session;
  }
}

PrintService::ConnectionProbe PrintService::testConnection(const ConnectionSettings& connection) {
  const qint32 storeId = PrintSettings::load().storeId;
  OrderDatabase probe([storeId] { return storeId; });
  try {
    probe.connect(false, connection);
  } catch (const CertificateChangedError&) {
    throw;
  } catch (const std::exception& e) {
    throw Error(databaseErrorText(e));
  }
  ConnectionProbe found;
  const QString session = probe.connection().sessionCertificate();
  if (connection.certificateFingerprint.isEmpty()) found.firstCertificate = session;
  // A first set-up stores the connection before the print settings: what can be proved is.
  found.storeIdMissing = storeId <= 0;
  if (!found.storeIdMissing) {
    const std::optional<QString> name = probe.storeName(storeId);
    if (!name) throw Error(storeNotFoundText(storeId));
    found.storeName = *name;
  }
  probe.checkOrderRights(storeId);
  return found;
}

void PrintService::resetConnection(const ConnectionSettings& connection) {
  m_connection = connection;
  m_connected = false;
  m_connectionLost = false;
  m_startChecked = false;
  m_storeFound = false;
  m_reconnect.succeeded();
  m_reportedConnectError.clear();
}

PrintService::TickReport PrintService::connectIfNeeded(const DispatchCycle::LogSink& log, bool quiet) {
  TickReport report;
  if (m_connected) {
    report.connected = true;
    return report;
  }
  const auto withPrinters = [this](TickReport r) {
    r.printersRead = true;
    r.printers = printerReports();
    return r;
  };
  if (!m_reconnect.isDue()) return withPrinters(report);
  try {
    connect(true);
  } catch (const std::exception& e) {
    if (isStopped(e)) return report;  // the service is stopping: no failure to tell
    m_reconnect.failed();
    const bool settings = dynamic_cast<const SettingsLoadError*>(&e) != nullptr;
    report.connectError =
        settings ? QStringLiteral("Falha ao carregar as configurações de impressão: ") + errorText(e)
                 : databaseErrorText(e);
    if (!quiet && report.connectError != m_reportedConnectError) {
      writeLog(log, settings ? report.connectError
                             : QStringLiteral("Sem conexão com o banco de dados: ") + report.connectError);
      m_reportedConnectError = report.connectError;
    }
    return quiet ? report : withPrinters(report);
  }
  m_connected = report.connected = true;
  report.firstCertificate = std::exchange(m_firstCertificate, {});
  m_reconnect.succeeded();
  if (!m_reportedConnectError.isEmpty() || m_connectionLost)
    writeLog(log, QStringLiteral("Conexão com o banco de dados restabelecida"));
  m_reportedConnectError.clear();
  m_connectionLost = false;
  return report;
}

void PrintService::runTick(const DispatchCycle::LogSink& log, const TickReportSink& report,
                           bool connectOnly) {
  TickReport connection = connectIfNeeded(log, connectOnly);
  const bool cycle = connection.connected && !connectOnly;
  report(std::move(connection));
  if (cycle) report(runServiceCycle(log));
}

void PrintService::runCycle(const DispatchCycle::LogSink& log, int paperWidth) {
  const MysqlThreadScope mysqlThread;  // the cycle runs on a worker of its own
  m_cycle.run(log, paperWidth);
}

PrintService::TickReport PrintService::runServiceCycle(const DispatchCycle::LogSink& log) {
  logStartChecks(log);
  TickReport report;
  bool cycleRan = false;
  bool spoolerSilent = false;  // the cycle ended on it: asking it again now would only wait again
  try {
    report.cycleError = m_printSettings.hasPrinter() ? findStore(log) : kNoPrinterText;
    cycleRan = report.cycleError.isEmpty();
    if (cycleRan) runCycle(log, m_printSettings.paperWidth);
  } catch (const std::exception& e) {
    // Logged by the cycle; a connection the recovery could not restore is made anew. A stop
    // may have cut a statement short: the session is made anew at the next start.
    if (!isStopped(e)) report.cycleError = databaseErrorText(e);
    spoolerSilent = isSpoolerUnreachable(e);
    if (isConnectionLost(e) || isStopped(e)) {
      m_connected = false;
      m_connectionLost = true;
    }
  }
  readCounts(report, cycleRan);
  report.connected = m_connected;
  report.jobsWaiting = m_cycle.jobsWaiting();
  report.printersRead = true;
  report.printers = printerReports(spoolerSilent);
  return report;
}

void PrintService::readCounts(TickReport& report, bool cycleRan) {
  report.countsRead = true;
  if (cycleRan) report.ordersWaiting = m_cycle.ordersWaiting();
  try {
    // From the journal, so that a restart keeps the day's count. Previewed orders, and orders of
    // a store without printers, are not journaled: the status counts those of this run itself.
    if (m_printSettings.printDirectly && m_printSettings.hasPrinter())
      report.printedToday = m_journal->markedSince(QDateTime(now().date(), QTime(0, 0)));
    report.failuresWaiting = m_cycle.ordersWaitingForAPerson();
  } catch (const std::exception&) {
    // Not known this time; the cycle logs what is wrong with the journal.
  }
}

void PrintService::logStartChecks(const DispatchCycle::LogSink& log) {
  // Without a printer the cycles do not run: the runner says why.
  if (!m_printSettings.hasPrinter() || std::exchange(m_startChecked, true)) return;
  if (m_orderDatabase->connection().sessionInClear()) writeLog(log, serverWithoutTlsNotice());
  for (PrinterSlot slot : {PrinterSlot::First, PrinterSlot::Second, PrinterSlot::Totem}) {
    const PrinterSettings& printer = m_printSettings.printer(slot);
    if (printer.isConfigured() && printer.copies <= 0)
      writeLog(log, QStringLiteral("%1 (%2) com 0 cópias: nenhuma via será impressa nela e os pedidos serão "
                                   "marcados como impressos")
                        .arg(slotTitle(slot), printer.printer));
  }
  if (m_printSettings.hasPrinter() && m_printer->keepsJobHistory() == false)
    writeLog(log, QStringLiteral("O servidor de impressão não guarda os trabalhos concluídos "
                                 "(PreserveJobHistory No): o fim de cada trabalho é lido dos seus eventos"));
  if (!m_printSettings.printDirectly)
    writeLog(log, QStringLiteral("Modo de visualização: os comprovantes só abrem na tela, sem papel, e cada "
                                 "pedido é marcado como impresso quando sua visualização é fechada"));
}

QString PrintService::findStore(const DispatchCycle::LogSink& log) {
  if (m_storeFound) return {};
  const qint32 storeId = m_printSettings.storeId;
  if (storeId <= 0) return kNoStoreIdText;
  const std::optional<QString> name = m_orderDatabase->storeName(storeId);
  // The runner logs the failure once; the next cycle looks again.
  if (!name) return storeNotFoundText(storeId);
  m_storeFound = true;
  writeLog(log, QStringLiteral("Loja %1: %2").arg(storeId).arg(*name));
  // Once per start, with the store: what each cycle's orders statement costs the platform.
  if (const std::optional<QString> warning = m_orderDatabase->ordersPlanWarning(storeId)) writeLog(log, *warning);
  return {};
}

void PrintService::writeLog(const DispatchCycle::LogSink& log, const QString& text) const {
  if (log) log(stampedLogLine(text, now()));
}

std::vector<PrintService::PrinterReport> PrintService::printerReports(bool spoolerSilent) {
  std::vector<PrinterReport> reports;
  for (PrinterSlot slot : {PrinterSlot::First, PrinterSlot::Second, PrinterSlot::Totem}) {
    if (!m_printSettings.printer(slot).isConfigured()) continue;
    const QString printer = m_printSettings.printer(slot).printer;
    PrinterReport report{slot, printer, QStringLiteral("com erro (sem resposta do servidor de impressão)"), {}};
    try {
      if (!spoolerSilent) {
        report.cups = m_printer->printerState(printer);
        report.state = printerStateText(*report.cups);
      }
    } catch (const std::exception&) {
      report.cups.reset();  // no answer: the state above stands
    }
    reports.push_back(std::move(report));
  }
  return reports;
}

void PrintService::setReceiptPrinter(ReceiptPrinter* printer) {
  m_printer = printer ? printer : &m_cupsPrinter;
  m_cycle.setPrinter(*m_printer);
}

}  // namespace impresso
