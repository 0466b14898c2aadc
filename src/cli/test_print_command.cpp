#include "cli/test_print_command.h"

#include <QDateTime>

#include "cli/template_location.h"
#include "common/error.h"
#include "platform/regional_settings.h"
#include "printing/cups_jobs.h"
#include "receipt/receipt_composer.h"
#include "service/receipt_renderer.h"
#include "settings/print_settings.h"

namespace impresso::cli {
namespace {

// The job title the spooler shows.
constexpr char kTestPrintTitle[] = "Impresso teste de impressão";

QString notSent(const QString& why) { return QStringLiteral("Teste de impressão não enviado: %1").arg(why); }

// The queue's own explanation: the administrator's message, else its state reasons.
QString stateReason(const PrinterStatus& status) {
  if (!status.message.isEmpty()) return status.message;
  return status.reasons.join(QStringLiteral(", "));
}

// The paper of the print settings in this folder: the test page shows what the receipts will.
int configuredPaperWidth() {
  try {
    const int width = PrintSettings::load().paperWidth;
    return width == 58 || width == 80 ? width : 80;
  } catch (const std::exception&) {
    return 80;  // settings that cannot be read: the test page still prints
  }
}

// The test receipt's lines (bold runs in <b>…</b>), dated as the receipts are.
QStringList testReceiptLines(const QString& queue, int paperWidth, const QDateTime& now) {
  QStringList lines;
  lines << QStringLiteral("<b>Teste de impressão</b>");
  lines << QStringLiteral("Data: ") +
               RegionalSettings::brazilian().formatDateTime(QStringLiteral("dd/mm/yyyy\" às \"hh:mm"), now);
  lines << QStringLiteral("Impressora: ") + queue;
  lines << QStringLiteral("Papel: %1 mm").arg(paperWidth);
  lines << QStringLiteral("Acentuação: àáâãçéêíóôõú ÀÁÂÃÇÉÊÍÓÔÕÚ");
  lines << QStringLiteral("<b>Texto em negrito</b>");
  lines << ReceiptComposer::separator(paperWidth);
  return lines;
}

}  // namespace

QString testPrint(const TestPrintOptions& options) {
  const QString& queue = options.queue;
  const CupsJobs cups;
  const PrinterStatus status = cups.printerState(queue);
  if (status.state == PrinterState::NotFound)
    throw Error(notSent(QStringLiteral("a impressora \"%1\" não existe").arg(queue)));
  if (!status.acceptingJobs) {
    QString why = QStringLiteral("a impressora \"%1\" não está aceitando trabalhos").arg(queue);
    const QString reason = stateReason(status);
    if (!reason.isEmpty()) why += QStringLiteral(" (CUPS: %1)").arg(reason);
    throw Error(notSent(why));
  }

  // Made as a printer slot with margin 0 gets it: ESC/POS for a queue without a driver, else laid
  // out by the template; the statement hands the text back as is.
  PrintSettings settings;
  settings.paperWidth = options.paperWidth ? *options.paperWidth : configuredPaperWidth();
  settings.printer(PrinterSlot::First).leftMargin = 0;
  settings.printer(PrinterSlot::First).escPos = cups.rawQueues().contains(queue, Qt::CaseInsensitive);
  ReceiptRenderer renderer(settings);
  if (!settings.printer(PrinterSlot::First).escPos)
    renderer.setTemplateFile(findTemplate(options.templateFile));
  const ReceiptDocument document =
      renderer.render(receiptText(testReceiptLines(queue, settings.paperWidth, QDateTime::currentDateTime())),
                      settings.paperWidth, PrinterSlot::First);

  const QString title = QString::fromUtf8(kTestPrintTitle);
  int jobId = 0;
  try {
    jobId = cups.submitFile(queue, document.file->fileName(), title, document.format, document.media);
  } catch (const UncertainSubmitError& e) {
    // Never submitted again: the job may exist and would print twice.
    throw Error(
        notSent(QStringLiteral("%1 (o trabalho pode ter sido criado: confira a fila antes de repetir)")
                    .arg(e.message())));
  } catch (const Error& e) {
    throw Error(notSent(e.message()));
  }

  QString line = QStringLiteral("Trabalho %1 aceito pela impressora \"%2\".").arg(jobId).arg(queue);
  if (document.format == DocumentFormat::Raw)
    line += QStringLiteral(" Enviado em ESC/POS (fila sem driver).");
  if (status.state == PrinterState::Stopped)
    line += QStringLiteral(" A impressora está pausada: o trabalho aguarda.");
  return line;
}

}  // namespace impresso::cli
