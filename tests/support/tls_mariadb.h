/*
 * Runs a second MariaDB with TLS through the project's start and stop scripts, in its own
 * temporary directory. The constructor runs the start script and takes the port from the export
 * line it prints. sql feeds statements to the mariadb client over the local socket, and
 * fingerprint asks openssl about the server's certificate file. restartWithNewCertificate stops
 * the server, writes a fresh pair through makeSelfSignedCertificate, restarts it and waits until
 * it presents a certificate again. The destructor runs the stop script on the same directory.
 */
#pragma once
// A second private MariaDB offering TLS with a self-signed certificate (scripts/services/mariadb-start
// --tls), stopped when the object goes away.
#include <pwd.h>
#include <signal.h>
#include <unistd.h>

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <stdexcept>

#include "db/mysql_connection.h"

namespace testsupport {

// A new self-signed certificate and its key, as PEM files.
inline void makeSelfSignedCertificate(const QString& certificateFile, const QString& keyFile) {
  // QProcess::execute blocks until openssl exits. -nodes leaves the key unencrypted so the server
  // can read it without a passphrase, and the certificate is valid for 30 days.
  if (QProcess::execute(
          QStringLiteral("openssl"),
          {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"),
           QStringLiteral("rsa:2048"), QStringLiteral("-nodes"), QStringLiteral("-days"),
           QStringLiteral("30"), QStringLiteral("-subj"), QStringLiteral("/CN=impresso-test-mariadb"),
           QStringLiteral("-keyout"), keyFile, QStringLiteral("-out"), certificateFile}) != 0)
    throw std::runtime_error("openssl req failed");
}

class TlsServer {
 public:
  TlsServer() {
    QProcess start;
    start.start(QStringLiteral(IMPRESSO_SOURCE_DIR "/scripts/services/mariadb-start"),
                {QStringLiteral("--tls"), m_dir.path()});
    // Allows the script up to 120 s; a timeout and a non-zero exit both throw with its stderr.
    if (!start.waitForFinished(120000) || start.exitCode() != 0)
      throw std::runtime_error("TLS MariaDB did not start: " + start.readAllStandardError().toStdString());
    // The port is the value after the first = on the line with the port export. Without such a
    // line m_port stays 0 and the check below throws.
    for (const QByteArray& line : start.readAllStandardOutput().split('\n'))
      if (line.startsWith("export IMPRESSO_TEST_MYSQL_PORT="))
        m_port = line.mid(line.indexOf('=') + 1).toInt();
    if (m_port == 0) throw std::runtime_error("TLS MariaDB: no port");
  }
  ~TlsServer() {
    QProcess::execute(QStringLiteral(IMPRESSO_SOURCE_DIR "/scripts/services/mariadb-stop"), {m_dir.path()});
  }
  int port() const { return m_port; }

  // The SHA-256 fingerprint of the server's certificate file, as openssl prints it.
  QString fingerprint() const {
    QProcess openssl;
    openssl.start(
        QStringLiteral("openssl"),
        {QStringLiteral("x509"), QStringLiteral("-noout"), QStringLiteral("-fingerprint"),
         QStringLiteral("-sha256"), QStringLiteral("-in"), m_dir.filePath(QStringLiteral("tls/server.pem"))});
    openssl.waitForFinished();
    const QString out = QString::fromLatin1(openssl.readAllStandardOutput()).trimmed();
    // openssl prints a label, an = and then the fingerprint; everything after the first = is kept.
    // waitForFinished uses its default timeout here.
    return out.mid(out.indexOf(QLatin1Char('=')) + 1);
  }

  // Runs SQL statements as the server's administrator (the system user, over the local socket).
  void sql(const QString& statements) const {
    QProcess client;
    client.start(QStringLiteral("mariadb"),
                 {QStringLiteral("--no-defaults"),
                  QStringLiteral("--socket=") + m_dir.filePath(QStringLiteral("mysqld.sock")),
                  QStringLiteral("-u") + QString::fromLocal8Bit(::getpwuid(::getuid())->pw_name)});
    // The statements go in on stdin. Closing the write channel lets the client see end of input
    // and exit.
    client.write(statements.toUtf8());
    client.closeWriteChannel();
    if (!client.waitForFinished(60000) || client.exitCode() != 0)
      throw std::runtime_error("TLS MariaDB: " + client.readAllStandardError().toStdString());
  }

  // Stops the server, gives it a new self-signed certificate and starts it again on its port.
  void restartWithNewCertificate() {
    QFile pidFile(m_dir.filePath(QStringLiteral("mysqld.pid")));
    if (!pidFile.open(QIODevice::ReadOnly)) throw std::runtime_error("no mysqld.pid");
    const pid_t pid = pid_t(pidFile.readAll().trimmed().toLongLong());
    if (pid <= 0 || ::kill(pid, SIGTERM) != 0) throw std::runtime_error("cannot stop the TLS MariaDB");
    // Waits up to 20 s for the old process to exit, but carries on even if it is still running.
    for (int i = 0; i < 400 && ::kill(pid, 0) == 0; ++i) QThread::msleep(50);
    const QString tls = m_dir.filePath(QStringLiteral("tls/"));
    // The new files replace the old ones at the same paths, so the restarted server reads the new
    // pair.
    makeSelfSignedCertificate(tls + QStringLiteral("server.pem"), tls + QStringLiteral("server-key.pem"));
    if (!QProcess::startDetached(QStringLiteral("setsid"), {m_dir.filePath(QStringLiteral("run.sh"))}))
      throw std::runtime_error("cannot start the TLS MariaDB again");
    impresso::MysqlSettings settings;
    settings.server = QStringLiteral("127.0.0.1");
    settings.port = QString::number(m_port);
    // The server counts as ready once presentedCertificate returns a non-empty value on its port.
    // MysqlError thrown while it starts is swallowed and retried every 100 ms, up to about 30 s.
    for (int i = 0; i < 300; ++i) {
      try {
        if (!impresso::MysqlConnection::presentedCertificate(settings).isEmpty()) return;
      } catch (const impresso::MysqlError&) {
      }
      QThread::msleep(100);
    }
    throw std::runtime_error("the TLS MariaDB did not come back");
  }

 private:
  QTemporaryDir m_dir;
  int m_port = 0;
};

}  // namespace testsupport
