/*
 * Tells whether the print service runs in a folder, and what it last reported, from the status
 * file it writes there and the process id holding the single-instance lock. statusAnswer takes the
 * lock holder and the current time as arguments, so its verdict, exit code and text follow from
 * chosen values. runStatus supplies the real pid and clock, then prints. readStatus separates a
 * missing file from an unreadable or invalid one, which decides between "not running" and
 * "unknown".
 */
#include "cli/status_command.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <cstdio>
#include <optional>

#include "cli/command_line.h"
#include "common/error.h"
#include "platform/single_instance.h"
#include "service/service_status.h"

namespace impresso::cli {
namespace {

// As the window's status line names them.
QString stateText(ServiceState state) {
  switch (state) {
    case ServiceState::Off:
      return QStringLiteral("OFFLINE");
    case ServiceState::Connecting:
      return QStringLiteral("CONECTANDO…");
    case ServiceState::Online:
      return QStringLiteral("ONLINE");
    case ServiceState::NoConnection:
      return QStringLiteral("SEM CONEXÃO");
    case ServiceState::Stopping:
      return QStringLiteral("PARANDO");
    case ServiceState::Failing:
      return QStringLiteral("COM FALHA");
  }
  // Reached only for a value outside the enum; the status line is then empty.
  return {};
}

QString timeText(const QDateTime& time) {
  // An invalid time, such as one never set, is shown as a dash.
  return time.isValid() ? time.toLocalTime().toString(QStringLiteral("dd/MM/yyyy HH:mm:ss"))
                        : QStringLiteral("—");
}

QString countText(const std::optional<int>& count) {
  return count ? QString::number(*count) : QStringLiteral("não informado");
}

// The outcome of reading the status file: either status is set, or problem says why it is not.
// missing separates a file that does not exist from one that exists but could not be read or
// parsed.
struct Reading {
  std::optional<ServiceStatus> status;
  QString problem;       // why there is no status
  bool missing = false;  // no status file at all: the service never ran here
};

Reading readStatus(const QString& path) {
  Reading reading;
  QFile file(path);
  if (!file.exists()) {
    reading.problem = QStringLiteral("nenhum estado gravado (%1)").arg(path);
    reading.missing = true;
    return reading;
  }
  if (!file.open(QIODevice::ReadOnly)) {
    reading.problem = QStringLiteral("%1: %2").arg(path, file.errorString());
    return reading;
  }
  try {
    // At most 1 MiB is read, so a larger file reaches the parser only in part.
    reading.status = statusFromJson(file.read(1024 * 1024));
  } catch (const Error& e) {
    reading.problem = QStringLiteral("%1: %2").arg(path, e.message());
  }
  return reading;
}

QString humanText(const ServiceStatus& s) {
  QString out;
  out += QStringLiteral("Estado: %1\n").arg(stateText(s.state));
  out += QStringLiteral("Banco de dados: %1\n")
             .arg(s.connected ? QStringLiteral("conectado") : QStringLiteral("sem conexão"));
  if (s.printers.empty()) out += QStringLiteral("Impressoras: nenhuma configurada\n");
  for (const SlotStatus& slot : s.printers) {
    // Printer slots are listed in their stored order, each with its state text and any reasons
    // joined by commas.
    out += QStringLiteral("Impressora %1: %2 — %3").arg(slot.slot).arg(slot.printer, slot.stateText);
    if (!slot.reasons.isEmpty()) out += QStringLiteral(" (%1)").arg(slot.reasons.join(QStringLiteral(", ")));
    out += u'\n';
  }
  out += QStringLiteral("Pedidos aguardando impressão: %1\n").arg(countText(s.ordersWaiting));
  out += QStringLiteral("Impressos hoje: %1\n").arg(s.printedToday);
  out += QStringLiteral("Falhas aguardando uma pessoa: %1\n").arg(countText(s.failuresWaiting));
  out += QStringLiteral("Último ciclo: %1\n").arg(timeText(s.lastCycle));
  // The error text follows its time on the same line. The next line begins with the newline that
  // closes this one.
  out += QStringLiteral("Último erro: %1").arg(timeText(s.lastError));
  if (!s.lastErrorText.isEmpty()) out += QStringLiteral(" — ") + s.lastErrorText;
  out += QStringLiteral("\nAtualizado em: %1\n").arg(timeText(s.updated));
  return out;
}

}  // namespace

StatusAnswer statusAnswer(const QString& folder, const StatusOptions& options, qint64 runningPid,
                          const QDateTime& now) {
  const QString path = QDir(folder).filePath(QString::fromLatin1(kStatusFileName));
  const Reading reading = readStatus(path);
  // The lock's holder is this folder's service only when it wrote this folder's status.
  const bool running = runningPid > 0 && reading.status && reading.status->pid == runningPid &&
                       reading.status->state != ServiceState::Off;
  // Seconds from the last update to now. For example, an update at 12:00:00 read at 12:01:30 gives
  // 90, which is stale when it exceeds kStaleStatusSeconds while the service counts as running.
  const qint64 age = reading.status ? reading.status->updated.secsTo(now) : 0;
  const bool stale = running && age > kStaleStatusSeconds;

  QString verdict;
  // The cases in order are: a file present but unreadable; no file while some process holds the
  // lock; no file at all; a file from a service not running now; a running service that stopped
  // writing; and a healthy one.
  if (!reading.status && !reading.missing)
    verdict = QStringLiteral("Não é possível dizer se o serviço de impressão está em execução nesta pasta (%1)")
                  .arg(reading.problem);
  else if (!reading.status && runningPid > 0)
    verdict = QStringLiteral(
                  "O serviço de impressão não está em execução nesta pasta (%1; o processo %2 é o "
                  "serviço de outra pasta ou não gravou seu estado)")
                  .arg(reading.problem)
                  .arg(runningPid);
  else if (!reading.status)
    verdict = QStringLiteral("O serviço de impressão não está em execução (%1)").arg(reading.problem);
  else if (!running)
    verdict = QStringLiteral(
                  "O serviço de impressão não está em execução nesta pasta; último estado gravado "
                  "pelo processo %1:")
                  .arg(reading.status->pid);
  else if (stale)
    verdict = QStringLiteral(
                  "O serviço de impressão (processo %1) não grava seu estado há %2 s: pode estar "
                  "travado num ciclo")
                  .arg(runningPid)
                  .arg(age);
  else
    verdict = QStringLiteral("O serviço de impressão está em execução (processo %1)").arg(runningPid);

  StatusAnswer answer;
  // An unreadable file or a stale running service gives kStatusUnknown, and a fresh running one
  // gives kStatusRunning. Every other case, a missing file included, gives kStatusNotRunning.
  if (!reading.status && !reading.missing)
    answer.exitCode = kStatusUnknown;
  else if (running)
    answer.exitCode = stale ? kStatusUnknown : kStatusRunning;
  else
    answer.exitCode = kStatusNotRunning;
  if (options.json) {
    // The status as this program writes it, whatever service wrote the file: the same keys for
    // every file a script is given.
    QJsonObject object{{"schema", kStatusOutputSchema},
                       {"folder", QDir(folder).absolutePath()},
                       {"running", running},
                       {"stale", stale},
                       {"exit_code", answer.exitCode},
                       {"message", verdict},
                       {"status", QJsonValue()}};
    // The status is re-encoded through statusToJson and embedded as an object; without a status
    // the key stays null.
    if (reading.status) object.insert("status", QJsonDocument::fromJson(statusToJson(*reading.status)).object());
    answer.out = QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Indented));
  } else {
    // Plain text is the verdict line, followed by the status details when a status was read.
    answer.out = verdict + u'\n';
    if (reading.status) answer.out += humanText(*reading.status);
  }
  return answer;
}

int runStatus(const QString& folder, const StatusOptions& options) {
  const StatusAnswer answer =
      statusAnswer(folder, options, SingleInstanceLock::holderPid(), QDateTime::currentDateTime());
  // Only the answer goes to standard output, while the exit code carries the verdict for scripts.
  std::fputs(answer.out.toUtf8().constData(), stdout);
  std::fflush(stdout);
  return answer.exitCode;
}

}  // namespace impresso::cli
