#include "printing/escpos_queue.h"

#include <unistd.h>

#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QStringList>

#include "common/error.h"
#include "escpos_backend/device_uri.h"

namespace impresso {

namespace {

constexpr int kLpadminTimeoutMs = 60000;

QString notAdded(const QString& why) { return QStringLiteral("Impressora não criada: %1").arg(why); }

// The scheduler wants a "/" between the address and its options.
QString schedulerUri(QString uri) {
  const qsizetype query = uri.indexOf(u'?');
  if (uri.startsWith(QLatin1String("impresso-escpos://")) && query > 0 && uri.at(query - 1) != u'/')
    uri.insert(query, u'/');
  return uri;
}

QString lpadminPath() {
  // lpadmin lives in /usr/sbin, which an ordinary user's PATH may lack.
  QString path = QStandardPaths::findExecutable(QStringLiteral("lpadmin"));
  if (path.isEmpty())
    path = QStandardPaths::findExecutable(QStringLiteral("lpadmin"),
                                          {QStringLiteral("/usr/sbin"), QStringLiteral("/sbin")});
  return path;
}

// lpadmin's complaints, without its warnings that raw queues are deprecated (they are what we mean).
QString complaints(const QByteArray& standardError) {
  QStringList messages;
  for (const QString& line : QString::fromLocal8Bit(standardError).split(u'\n'))
    if (!line.trimmed().isEmpty() && !line.contains(QLatin1String("deprecated"), Qt::CaseInsensitive))
      messages << line.trimmed();
  return messages.join(u' ');
}

}  // namespace

bool isQueueName(const QString& name) {
  static const QRegularExpression allowed(QStringLiteral("^[A-Za-z0-9_][A-Za-z0-9_.-]{0,126}$"));
  return allowed.match(name).hasMatch();
}

QString escPosUri(const QString& address) {
  const QString a = address.trimmed();
  if (a.startsWith(QLatin1String(escpos::kScheme) + u':')) return a;
  if (a.startsWith(u'/')) return QLatin1String(escpos::kScheme) + u':' + a;
  // An IPv6 address needs its brackets before a port can follow.
  if (a.count(u':') > 1 && !a.startsWith(u'['))
    return QStringLiteral("%1://[%2]").arg(QLatin1String(escpos::kScheme), a);
  return QStringLiteral("%1://%2").arg(QLatin1String(escpos::kScheme), a);
}

QString lpadminFailureText(const QString& said) {
  if (said.contains(QLatin1String("Forbidden")) || said.contains(QLatin1String("Unauthorized")) ||
      said.contains(QLatin1String("not authorized"), Qt::CaseInsensitive))
    return notAdded(QStringLiteral("sem permissão para administrar o CUPS: rode como root (sudo) ou com um "
                                   "usuário do grupo lpadmin (%1)")
                        .arg(said));
  if (said.contains(QLatin1String("Bad device-uri scheme")))
    return notAdded(QStringLiteral("o CUPS não tem o backend impresso-escpos (reinstale o pacote impresso)"));
  return notAdded(said.isEmpty() ? QStringLiteral("lpadmin falhou") : said);
}

QString addEscPosQueue(const QString& name, const QString& uri, PasswordPrompt prompt) {
  if (!isQueueName(name))
    throw Error(notAdded(
        QStringLiteral("o nome \"%1\" deve ter só letras sem acento, números, '_', '-' e '.'").arg(name)));
  std::string why;
  if (!escpos::parseDeviceUri(uri.toStdString(), why))
    throw Error(
        notAdded(QStringLiteral("endereço \"%1\" inválido (%2); use impresso-escpos://HOST[:PORTA] ou "
                                "impresso-escpos:/dev/usb/lp0")
                     .arg(uri, QString::fromStdString(why))));
  const QString lpadmin = lpadminPath();
  if (lpadmin.isEmpty()) throw Error(notAdded(QStringLiteral("lpadmin não encontrado (instale o CUPS)")));

  QProcess p;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C"));  // its messages are read below
  p.setProcessEnvironment(env);
  if (prompt == PasswordPrompt::Never) {
    // Without a controlling terminal libcups cannot ask for a password: no rights fail at once
    // instead of waiting on a terminal no one watches.
    p.setStandardInputFile(QProcess::nullDevice());
    p.setChildProcessModifier([] { ::setsid(); });
  }
  p.start(lpadmin, {QStringLiteral("-p"), name, QStringLiteral("-E"), QStringLiteral("-v"), schedulerUri(uri),
                    QStringLiteral("-m"), QStringLiteral("raw")});
  if (!p.waitForStarted() || !p.waitForFinished(kLpadminTimeoutMs)) {
    p.kill();
    p.waitForFinished();
    throw Error(notAdded(QStringLiteral("lpadmin não terminou")));
  }
  if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
    throw Error(lpadminFailureText(complaints(p.readAllStandardError())));
  // Whether the printer answers for its paper is known only at its first receipt (test-print says).
  return QStringLiteral(
             "Impressora \"%1\" criada em %2 (ESC/POS: cada comprovante é confirmado no papel quando a "
             "impressora responde ao pedido de estado).")
      .arg(name, uri);
}

}  // namespace impresso
