#include "service/print_service.h"

#include "build_config.h"
#include "common/error.h"
#include "orders/order_database.h"
#include "service/print_journal.h"
#include "settings/local_settings.h"
#include "settings/print_settings.h"

namespace impresso {

namespace {
PrintService* gService = nullptr;
}  // namespace

PrintService* printService() { return gService; }
void setPrintService(PrintService* service) { gService = service; }

PrintService::PrintService()
    : m_localSettings(std::make_unique<LocalSettings>()),
      m_orderDatabase(std::make_unique<OrderDatabase>([this] { return m_printSettings.storeId; })),
      m_printJob(m_printSettings, [this](const QString& text) { return m_orderDatabase->fetchReceiptText(text); }),
      m_cupsPrinter(m_printJob),
      m_cycle(*m_orderDatabase, m_printSettings) {
  if (!m_localSettings->open()) m_openError = m_localSettings->openError();
  // It holds customers' names and addresses: encrypted with the settings' key.
  PrintJournal::Opened opened =
      PrintJournal::open(QString::fromLatin1(PrintJournal::kFileName), QByteArray(build::kDbPassword));
  m_journal = std::move(opened.journal);
  if (!opened.message.isEmpty()) m_cycle.logAtNextRun(opened.message);
  m_cycle.setJournal(*m_journal);
  m_cycle.setPrinter(m_cupsPrinter);
}

PrintService::~PrintService() {
  // The order database's queries go before the connection record and the settings database.
  m_orderDatabase.reset();
  m_localSettings->close();
}

void PrintService::connect(bool recover) {
  // Settings that fail to load leave the previous ones in place: the connect fails either way.
  m_printSettings = PrintSettings::load();
  m_orderDatabase->connect(recover, m_localSettings->connection());
}

void PrintService::setReceiptPrinter(ReceiptPrinter* printer) {
  m_cycle.setPrinter(printer ? *printer : static_cast<ReceiptPrinter&>(m_cupsPrinter));
}

}  // namespace impresso
