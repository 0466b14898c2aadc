/*
 * Paints a report's prepared pages in Qt's print preview window on the GUI thread. A call from
 * another thread is queued onto that thread and blocks until the window closes. Exceptions thrown
 * while painting or previewing are kept as exception_ptr and rethrown in the caller.
 */
#include "ui/report_preview.h"

#include <QApplication>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QThread>
#include <exception>

#include "common/error.h"
#include "reports/report.h"
#include "reports/report_service.h"

namespace impresso {

void showReportPreview(Report& report) {
  QPrinter printer(QPrinter::HighResolution);
  printer.setFullPage(true);
  printer.setDocName(report.title());
  QPrintPreviewDialog dialog(&printer);
  dialog.setWindowTitle(report.title().isEmpty()
                            ? QStringLiteral("Visualizar impressão")
                            : QStringLiteral("Visualizar impressão - %1").arg(report.title()));
  std::exception_ptr failure;
  // An exception escaping this slot would unwind into Qt's event loop, so it is stored instead. A
  // later repaint that also fails replaces it, and it is rethrown only after exec returns.
  QObject::connect(&dialog, &QPrintPreviewDialog::paintRequested, &dialog, [&](QPrinter* target) {
    try {
      paintPages(*target, report.preparedPages());
    } catch (...) {
      failure = std::current_exception();
    }
  });
  dialog.exec();
  if (failure) std::rethrow_exception(failure);
}

void showPreviewOnUiThread(Report& report) {
  QCoreApplication* app = QCoreApplication::instance();
  if (!qobject_cast<QApplication*>(app))
    throw Error(QStringLiteral("A visualização de impressão precisa da interface gráfica"));
  // On the GUI thread the preview runs directly, because a blocking queued call to one's own
  // thread would deadlock.
  if (QThread::currentThread() == app->thread()) {
    showReportPreview(report);
    return;
  }
  std::exception_ptr failure;
  // BlockingQueuedConnection waits until the lambda has finished on the application's thread,
  // which keeps the report and failure captured by reference alive for its whole run.
  const bool queued = QMetaObject::invokeMethod(
      app,
      [&] {
        try {
          showReportPreview(report);
        } catch (...) {
          failure = std::current_exception();
        }
      },
      Qt::BlockingQueuedConnection);
  // invokeMethod returns false when the call could not be queued, so nothing was shown.
  if (!queued) throw Error(QStringLiteral("Não foi possível abrir a visualização de impressão"));
  if (failure) std::rethrow_exception(failure);
}

void showReceiptPreview(ReportService& service) { showPreviewOnUiThread(*service.report()); }

}  // namespace impresso
