#pragma once
// The print service's long-lived parts for one run of the program: the local settings database,
// the platform's order database, the print settings in force, the print journal and the dispatch
// cycle. One instance, printService(), created before the main window and released after it.
#include <QString>
#include <functional>
#include <memory>

#include "service/dispatch_cycle.h"
#include "service/print_job.h"
#include "service/receipt_printer.h"
#include "settings/print_settings.h"

namespace impresso {

class LocalSettings;
class OrderDatabase;
class PrintJournal;

class PrintService {
 public:
  // Shows a prepared report in a preview window and returns when it is closed.
  using PreviewHandler = PrintJob::PreviewHandler;

  // Opens the local settings database and reads the appearance, and opens the print journal in
  // the working directory. A failure to open the settings is kept in openError() (the caller
  // shows it) and start-up goes on; the journal's troubles go to the log at the first cycle.
  PrintService();
  ~PrintService();
  PrintService(const PrintService&) = delete;
  PrintService& operator=(const PrintService&) = delete;

  const QString& openError() const { return m_openError; }
  LocalSettings& localSettings() { return *m_localSettings; }
  const LocalSettings& localSettings() const { return *m_localSettings; }
  OrderDatabase& orderDatabase() { return *m_orderDatabase; }
  PrintJournal& journal() { return *m_journal; }

  // Re-reads the print settings and (re)opens the order database with the stored connection,
  // recovering a lost connection by itself when recover is true. Throws Error on failure.
  void connect(bool recover);
  // The print settings in force, replaced at every connect (defaults until the first one).
  const PrintSettings& printSettings() const { return m_printSettings; }

  // One dispatch cycle; runs on the service controller's worker thread.
  void runCycle(const DispatchCycle::LogSink& log, int paperWidth) { m_cycle.run(log, paperWidth); }

  // The default hands the preview to the UI thread and waits until the window closes; tests
  // replace it.
  void setPreviewHandler(PreviewHandler handler) { m_printJob.setPreviewHandler(std::move(handler)); }
  // Tests and benchmarks put their own printer in the place of the template and CUPS (borrowed;
  // null puts the program's back).
  void setReceiptPrinter(ReceiptPrinter* printer);
  // The clock of the log lines' time stamps (tests fix it).
  void setClock(DispatchCycle::Clock clock) { m_cycle.setClock(std::move(clock)); }

 private:
  std::unique_ptr<LocalSettings> m_localSettings;
  std::unique_ptr<OrderDatabase> m_orderDatabase;
  PrintSettings m_printSettings;
  PrintJob m_printJob;
  CupsReceiptPrinter m_cupsPrinter;
  std::unique_ptr<PrintJournal> m_journal;
  // Declared after what it borrows.
  DispatchCycle m_cycle;
  QString m_openError;
};

// The program's print service (null before it is created and after it is released).
PrintService* printService();
void setPrintService(PrintService* service);

}  // namespace impresso
