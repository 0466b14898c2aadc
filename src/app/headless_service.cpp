#include "app/headless_service.h"

#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <cstdio>
#include <exception>

#include "common/error.h"
#include "platform/single_instance.h"
#include "platform/store_folder.h"
#include "platform/stop_signals.h"
#include "platform/store_lock.h"
#include "platform/systemd_notify.h"
#include "service/service_runner.h"
#include "service/service_status.h"
#include "settings/local_settings.h"
#include "settings/print_settings.h"
#include "settings/server_certificate_trust.h"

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
QString settingsProblem(LocalSettings& settings) {
  try {
    settings.open();
  } catch (const std::exception& e) {
    return errorText(e);
  }
  if (settings.connection().id <= 0)
    return QStringLiteral(
        "Nenhuma conexão com o banco de dados configurada nesta pasta "
        "(Configurações > Domínio, na janela)");
  if (!PrintSettings::load().printDirectly)
    return QStringLiteral(
        "\"Imprimir diretamente na impressora\" está desligado: sem janela não há "
        "como visualizar os comprovantes (Configurações > Impressão, na janela)");
  return {};
}

// One line per log line, whatever a server's message holds.
void writeLogLine(const QString& line) {
  QString flat = line;
  flat.replace(u'\r', u' ').replace(u'\n', u' ');
  writeStdout(flat + u'\n');
}

}  // namespace

int runHeadless(char* argv0, const QString& metricsFolder) {
  // No display server is needed, nor used when there is one.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  int appArgc = 1;
  char* appArgv[] = {argv0, nullptr};
  QGuiApplication app(appArgc, appArgv);
  QGuiApplication::setApplicationName(QStringLiteral("Impresso"));

  // As the window does: nothing is opened or created without the template.
  if (!QFileInfo::exists(kTemplateFileName))
    return refuse(QStringLiteral("Arquivo de impressao do relatório não encontrado: ") + kTemplateFileName);
  try {
    SingleInstanceLock instanceLock(QStringLiteral("Impresso"));
    if (!instanceLock.tryLock()) {
      const QString why = instanceLock.errorString();
      return refuse(why.isEmpty() ? QStringLiteral("O sistema de impressão já está aberto.") : why);
    }
    // Held until the end: a second service on this folder would print the same orders, whatever
    // the runtime directory says.
    StoreFolderLock storeLock;
    if (const QString problem = storeLock.tryLock(); !problem.isEmpty()) return refuse(problem);
    LocalSettings settings;
    if (const QString problem = settingsProblem(settings); !problem.isEmpty()) return refuse(problem);

    ServiceRunner runner;
    runner.setStatusFiles(QDir::current().filePath(QString::fromLatin1(kStatusFileName)), metricsFolder);
    // Preview mode was refused at start. A profile changed since finds no preview handler here: the
    // order fails and stays unprinted instead of waiting on a window no one can close.
    QObject::connect(&runner, &ServiceRunner::logLine, &writeLogLine);
    QObject::connect(&runner, &ServiceRunner::certificateFirstSeen, [&settings](const QString& fingerprint) {
      try {
        trustFirstCertificate(settings, fingerprint);
      } catch (const std::exception& e) {
        // The next start's first session stores it.
        writeLogLine(errorText(e));
      }
    });
    QObject::connect(&runner, &ServiceRunner::stateChanged, [](ServiceRunner::State state) {
      if (state == ServiceRunner::State::Off) QCoreApplication::exit(0);
    });
    // systemd's watchdog hears from every tick, every answer a server gives and every order
    // handled: a cycle that moves is never taken for one that hangs, and one that stops moving
    // past the limit gets the service restarted.
    const auto alive = [&runner] {
      if (!runner.isOff()) systemd::notifyAlive(serviceStateName(runner.statusRecorder()->status().state));
    };
    QObject::connect(&runner, &ServiceRunner::cycleRunningChanged, alive);
    QObject::connect(&runner, &ServiceRunner::progressMade, alive);
    // The running cycle gives up at its next order or wait: the runner turns off within a moment.
    bool stopping = false;
    const StopSignals stopSignals([&runner, &stopping](int) {
      if (!std::exchange(stopping, true)) systemd::notifyStopping();
      if (runner.isOff())
        QCoreApplication::exit(0);
      else
        runner.stop();
    });
    // Ready before the first tick says it is alive.
    systemd::notifyReady();
    runner.start(settings.connection(), ServiceRunner::StartKind::Automatic);
    return QCoreApplication::exec();
  } catch (const std::exception& e) {
    return refuse(errorText(e));
  }
}

}  // namespace impresso
