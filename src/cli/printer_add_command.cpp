/*
 * Creates a CUPS queue by running lpadmin once the queue name and the device address pass local
 * checks. addPrinter validates both, finds lpadmin (falling back to the sbin folders), rewrites
 * the URI for the scheduler and runs lpadmin in the C locale. It then reads lpadmin's standard
 * error and turns the known English messages into Portuguese reasons. Each failure is thrown as an
 * Error worded through notAdded.
 */
#include "cli/printer_add_command.h"

#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>

#include "common/error.h"
#include "escpos_backend/device_uri.h"

namespace impresso::cli {

namespace {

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

}  // namespace

bool isQueueName(const QString& name) {
  // The first character may not be '.' or '-', and up to 126 more may follow, so a name has 1 to
  // 127 characters. An empty name fails.
  static const QRegularExpression allowed(QStringLiteral("^[A-Za-z0-9_][A-Za-z0-9_.-]{0,126}$"));
  return allowed.match(name).hasMatch();
}

QString addPrinter(const PrinterAddOptions& options) {
  if (!isQueueName(options.name))
    throw Error(
        notAdded(QStringLiteral("o nome \"%1\" deve ter só letras sem acento, números, '_', '-' e '.'")
                     .arg(options.name)));
  std::string why;
  // parseDeviceUri fills why with the reason the address was refused, and that reason is quoted in
  // the message.
  if (!escpos::parseDeviceUri(options.uri.toStdString(), why))
    throw Error(
        notAdded(QStringLiteral("endereço \"%1\" inválido (%2); use impresso-escpos://HOST[:PORTA] ou "
                                "impresso-escpos:/dev/usb/lp0")
                     .arg(options.uri, QString::fromStdString(why))));
  const QString lpadmin = lpadminPath();
  if (lpadmin.isEmpty()) throw Error(notAdded(QStringLiteral("lpadmin não encontrado (instale o CUPS)")));

  QProcess p;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  // The C locale keeps lpadmin's messages in English, the phrasings the checks below look for.
  env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C"));  // its messages are read below
  p.setProcessEnvironment(env);
  // -E enables the queue, and -m raw passes the bytes through unfiltered, because the backend's
  // output is already ESC/POS.
  p.start(lpadmin, {QStringLiteral("-p"), options.name, QStringLiteral("-E"), QStringLiteral("-v"),
                    schedulerUri(options.uri), QStringLiteral("-m"), QStringLiteral("raw")});
  // Failing to start and running past 60 s both count as not finishing. The process is killed and
  // waited for before the throw, so no child is left behind.
  if (!p.waitForStarted() || !p.waitForFinished(60000)) {
    p.kill();
    p.waitForFinished();
    throw Error(notAdded(QStringLiteral("lpadmin não terminou")));
  }
  QStringList messages;
  // Lines mentioning "deprecated" are dropped so that they never become the reported reason.
  for (const QString& line : QString::fromLocal8Bit(p.readAllStandardError()).split(u'\n'))
    if (!line.trimmed().isEmpty() && !line.contains(QLatin1String("deprecated"), Qt::CaseInsensitive))
      messages << line.trimmed();
  const QString said = messages.join(u' ');
  // Only a crash or a nonzero exit is a failure; messages from a successful run are ignored.
  if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
    // A permission refusal is recognised by any of three phrasings. It is told apart from a
    // missing backend, which CUPS reports as a bad device-uri scheme.
    if (said.contains(QLatin1String("Forbidden")) || said.contains(QLatin1String("Unauthorized")) ||
        said.contains(QLatin1String("not authorized"), Qt::CaseInsensitive))
      throw Error(
          notAdded(QStringLiteral("sem permissão para administrar o CUPS: rode como root (sudo) ou com um "
                                  "usuário do grupo lpadmin (lpadmin: %1)")
                       .arg(said)));
    if (said.contains(QLatin1String("Bad device-uri scheme")))
      throw Error(
          notAdded(QStringLiteral("o CUPS não tem o backend impresso-escpos (reinstale o pacote impresso)")));
    // Any other failure is reported in lpadmin's own words, or with a generic text when it printed
    // nothing.
    throw Error(notAdded(said.isEmpty() ? QStringLiteral("lpadmin falhou") : said));
  }
  return QStringLiteral("Impressora \"%1\" criada em %2 (ESC/POS com confirmação de papel).")
      .arg(options.name, options.uri);
}

}  // namespace impresso::cli
