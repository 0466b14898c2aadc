#include "service/print_service.h"

#include "common/error.h"
#include "orders/order_database.h"
#include "service/print_job.h"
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
      m_cycle(*m_orderDatabase, m_printSettings,
              [this](bool preview, const QString& receipt, int paperWidth, PrinterSlot slot) {
                printReceipt(preview, receipt, paperWidth, slot);
              }) {
  if (!m_localSettings->open()) m_openError = m_localSettings->openError();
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

void PrintService::printReceipt(bool preview, const QString& receipt, int paperWidth, PrinterSlot slot) {
  if (m_printJobHook) return m_printJobHook(preview, receipt, paperWidth, slot);
  const PrintJob job(
      m_printSettings, [this](const QString& text) { return m_orderDatabase->fetchReceiptText(text); },
      m_previewHandler);
  job.print(preview, receipt, paperWidth, slot);
}

}  // namespace impresso
