#include "cli/test_print_command.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QThread>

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

// How long the printer may take to confirm: a little more than the impresso-escpos backend
// waits for a printer that does not answer the end of a job.
constexpr int kConfirmWaitMs = 40000;

bool onEscPosBackend(const PrinterStatus& status) {
  return status.deviceUri.startsWith(QLatin1String("impresso-escpos:"));
}

bool hasReason(const QStringList& reasons, const char* reason) {
  return reasons.contains(QLatin1String(reason));
}

// Reasons with which a job waits for a person at the printer.
bool waitsAtPrinter(const QStringList& reasons) {
  for (const char* r : {"media-empty-error", "cover-open-report", "offline-report", "other-error"})
    if (hasReason(reasons, r)) return true;
  return false;
}

// What the printer said of its paper and cover.
QString paperAndCover(const QStringList& reasons) {
  if (hasReason(reasons, "impresso-unconfirmed-report"))
    return QStringLiteral("sem confirmação de papel (a impressora não responde ao pedido de estado)");
  QStringList parts;
  parts << (hasReason(reasons, "media-empty-error")  ? QStringLiteral("sem papel")
            : hasReason(reasons, "media-low-report") ? QStringLiteral("pouco papel")
                                                     : QStringLiteral("com papel"));
  parts << (hasReason(reasons, "cover-open-report") ? QStringLiteral("tampa aberta")
                                                    : QStringLiteral("tampa fechada"));
  if (hasReason(reasons, "offline-report")) parts << QStringLiteral("offline");
  if (hasReason(reasons, "other-error")) parts << QStringLiteral("com erro");
  return parts.join(QStringLiteral(", "));
}

// The printer's state and whether it confirmed the receipt, for a queue whose backend reads the
// printer's status. Waits until the job ends, or until it waits on the printer for a person.
// Throws Error when the printer failed the receipt.
QString escPosOutcome(const CupsJobs& cups, const QString& queue, int jobId) {
  QElapsedTimer timer;
  timer.start();
  JobStatus job;
  PrinterStatus printer;
  for (;;) {
    job = cups.jobState(jobId);
    printer = cups.printerState(queue);
    const bool ended = job.state == JobState::Completed || job.state == JobState::Aborted ||
                       job.state == JobState::Cancelled || job.state == JobState::Unknown;
    if (ended || waitsAtPrinter(printer.reasons) || timer.elapsed() > kConfirmWaitMs) break;
    QThread::msleep(200);
  }
  const QString state = QStringLiteral("Impressora: %1.").arg(paperAndCover(printer.reasons));
  switch (job.state) {
    case JobState::Completed:
      return state + (hasReason(printer.reasons, "impresso-unconfirmed-report")
                          ? QStringLiteral(" Comprovante enviado sem confirmação.")
                          : QStringLiteral(" Comprovante confirmado pela impressora."));
    case JobState::Aborted:
    case JobState::Cancelled:
    case JobState::Unknown:
      throw Error(QStringLiteral("%1 O comprovante de teste não foi confirmado: %2")
                      .arg(state, job.message.isEmpty() ? jobStateName(job.state) : job.message));
    default:
      return state + QStringLiteral(" O comprovante aguarda a impressora (não confirmado).");
  }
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
  else if (onEscPosBackend(status))
    try {
      line += u'\n' + escPosOutcome(cups, queue, jobId);
    } catch (const Error& e) {
      throw Error(line + u'\n' + e.message());
    }
  return line;
}

}  // namespace impresso::cli
