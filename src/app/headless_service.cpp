#include "app/headless_service.h"

#include <QDateTime>
#include <QFileInfo>
#include <QGuiApplication>
#include <QScopeGuard>
#include <cstdio>
#include <exception>
#include <memory>

#include "common/error.h"
#include "platform/single_instance.h"
#include "platform/stop_signals.h"
#include "service/log_line.h"
#include "settings/local_settings.h"
#include "settings/print_settings.h"

namespace impresso {
namespace {

constexpr int kExitRefused = 1;

void writeStdout(const QString& text) {
  std::fputs(text.toUtf8().constData(), stdout);
  std::fflush(stdout);
}

int refuse(const QString& reason) {
  std::fputs(QStringLiteral("impresso: %1\n").arg(reason).toUtf8().constData(), stderr);
  return kExitRefused;
}

// Why the service cannot run here without a window; empty when it can.
QString settingsProblem(PrintService& service) {
  if (!service.openError().isEmpty()) return service.openError();
  if (service.localSettings().connection().id <= 0)
    return QStringLiteral("Nenhuma conexão com o banco de dados configurada nesta pasta "
                          "(Configurações > Domínio, na janela)");
  if (!PrintSettings::load().printDirectly)
    return QStringLiteral("\"Imprimir diretamente na impressora\" está desligado: sem janela não há "
                          "como visualizar os comprovantes (Configurações > Impressão, na janela)");
  return {};
}

}  // namespace

HeadlessService::HeadlessService(PrintService& service) : m_service(service), m_controller(this) {
  m_controller
      .setBusyHandler([this](bool running) {
        if (!running) QMetaObject::invokeMethod(this, [this] { onCycleEnded(); }, Qt::QueuedConnection);
      })
      ->setStartStopHandler(
          [this](bool started) { writeLine(startStopLogLine(started, QDateTime::currentDateTime())); })
      ->setCycleWork([this] {
        // Queued, so that every line goes out on this thread, in the worker's order.
        const auto log = [this](const QString& text) {
          QMetaObject::invokeMethod(this, [this, text] { writeLine(text); }, Qt::QueuedConnection);
        };
        const auto post = [this](PrintService::TickReport report) {
          QMetaObject::invokeMethod(
              this, [this, report = std::move(report)] { onTickReport(report); }, Qt::QueuedConnection);
        };
        m_service.runTick(log, post);
      });
  // Preview mode was refused at start; a profile changed since must not wait on a window that no
  // one can close: the order fails and stays unprinted.
  m_service.setPreviewHandler([](ReportService&) {
    throw Error(QStringLiteral("a visualização não é possível sem janela"));
  });
}

HeadlessService::~HeadlessService() = default;

void HeadlessService::start() {
  m_service.resetConnection();
  m_controller.start();
  m_controller.onTick();
}

void HeadlessService::requestStop() {
  m_stopRequested = true;
  if (!ServiceController::isBusy()) stopNow();
}

void HeadlessService::writeLine(const QString& line) {
  // One line per log line, whatever a server's message holds.
  QString flat = line;
  flat.replace(u'\r', u' ').replace(u'\n', u' ');
  writeStdout(flat + u'\n');
}

void HeadlessService::onTickReport(const PrintService::TickReport& report) {
  m_lastReport = report;
  if (!report.printersRead) return;
  for (const QString& change : m_printerStates.linesFor(report.printers))
    writeLine(stampedLogLine(change, QDateTime::currentDateTime()));
}

void HeadlessService::onCycleEnded() {
  const std::optional<PrintService::TickReport> report = std::exchange(m_lastReport, std::nullopt);
  if (m_stopRequested) {
    stopNow();
    return;
  }
  // Jobs still in CUPS at the end of the cycle: their orders are marked a moment later.
  if (report && report->jobsWaiting) m_controller.scheduleNextTick(ServiceController::kFollowUpMs);
}

void HeadlessService::stopNow() {
  if (m_controller.isStarted()) m_controller.stop();
  QCoreApplication::exit(0);
}

int runHeadless(char* argv0) {
  // No display server is needed, nor used when there is one.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  int appArgc = 1;
  char* appArgv[] = {argv0, nullptr};
  QGuiApplication app(appArgc, appArgv);
  QGuiApplication::setApplicationName(QStringLiteral("Impresso"));

  // As the window does: nothing is opened or created without the template.
  if (!QFileInfo::exists(QStringLiteral("comprovante.fr3")))
    return refuse(QStringLiteral("Arquivo de impressao do relatório não encontrado: comprovante.fr3"));
  try {
    SingleInstanceLock instanceLock(QStringLiteral("Impresso"));
    if (!instanceLock.tryLock()) {
      const QString why = instanceLock.errorString();
      return refuse(why.isEmpty() ? QStringLiteral("O sistema de impressão já está aberto.") : why);
    }
    PrintService service;
    if (const QString problem = settingsProblem(service); !problem.isEmpty()) return refuse(problem);
    setPrintService(&service);
    const auto releaseService = qScopeGuard([] { setPrintService(nullptr); });

    HeadlessService headless(service);
    const StopSignals stopSignals([&headless](int) { headless.requestStop(); });
    headless.start();
    return QCoreApplication::exec();
  } catch (const std::exception& e) {
    return refuse(errorText(e));
  }
}

}  // namespace impresso
