// Encryption of the remote connection: TLS whenever the server offers it, the "TLS required"
// choice, and the clear-text login refused on a connection without TLS. A second private MariaDB
// with a self-signed certificate stands beside the usual one (which offers no TLS); a fake server
// offers the clear-text login, which MariaDB cannot be made to ask for.
#include <gtest/gtest.h>

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>

#include "db/mysql_connection.h"
#include "support/fake_mysql_server.h"
#include "support/test_mariadb.h"

using namespace impresso;
using testsupport::FakeMysqlServer;
using testsupport::TestDatabase;

namespace {

// A private MariaDB offering TLS with a self-signed certificate, for the whole suite.
class TlsServer {
 public:
  TlsServer() {
    QProcess start;
    start.start(QStringLiteral(IMPRESSO_SOURCE_DIR "/scripts/services/mariadb-start"),
                {QStringLiteral("--tls"), m_dir.path()});
    if (!start.waitForFinished(120000) || start.exitCode() != 0)
      throw std::runtime_error("TLS MariaDB did not start: " + start.readAllStandardError().toStdString());
    for (const QByteArray& line : start.readAllStandardOutput().split('\n'))
      if (line.startsWith("export IMPRESSO_TEST_MYSQL_PORT="))
        m_port = line.mid(line.indexOf('=') + 1).toInt();
    if (m_port == 0) throw std::runtime_error("TLS MariaDB: no port");
  }
  ~TlsServer() {
    QProcess::execute(QStringLiteral(IMPRESSO_SOURCE_DIR "/scripts/services/mariadb-stop"), {m_dir.path()});
  }
  int port() const { return m_port; }

 private:
  QTemporaryDir m_dir;
  int m_port = 0;
};

MysqlSettings settingsFor(int port) {
  const testsupport::MariaDbParams params = testsupport::mariaDbParams();
  MysqlSettings s;
  s.server = QStringLiteral("127.0.0.1");
  s.port = QString::number(port);
  s.username = params.user;
  s.password = params.password;
  return s;
}

QString cipherOf(MysqlConnection& connection) {
  const MysqlResultSet status = connection.select(QStringLiteral("SHOW SESSION STATUS LIKE 'Ssl_cipher'"));
  return QString::fromUtf8(status.rows.at(0).at(1).value_or(QByteArray()));
}

class MysqlTlsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { s_tlsServer = new TlsServer; }
  static void TearDownTestSuite() {
    delete s_tlsServer;
    s_tlsServer = nullptr;
  }
  static int tlsPort() { return s_tlsServer->port(); }
  static int plainPort() { return testsupport::mariaDbParams().port; }

  static TlsServer* s_tlsServer;
};

TlsServer* MysqlTlsTest::s_tlsServer = nullptr;

TEST_F(MysqlTlsTest, TlsIsUsedWheneverTheServerOffersIt) {
  MysqlConnection tls;
  tls.setSettings(settingsFor(tlsPort()));
  tls.open();
  EXPECT_FALSE(cipherOf(tls).isEmpty());
  // The encrypted session stays one session from statement to statement.
  const unsigned long session = tls.sessionId();
  tls.select(QStringLiteral("SELECT 1"));
  EXPECT_EQ(tls.sessionId(), session);

  // A server without TLS is still reached, unencrypted, while TLS is not required.
  MysqlConnection plain;
  plain.setSettings(settingsFor(plainPort()));
  plain.open();
  EXPECT_EQ(cipherOf(plain), QString());
}

TEST_F(MysqlTlsTest, RequiredTlsRefusesAServerWithoutIt) {
  MysqlSettings settings = settingsFor(plainPort());
  settings.requireTls = true;
  MysqlConnection plain;
  plain.setSettings(settings);
  try {
    plain.open();
    ADD_FAILURE() << "connected without TLS";
  } catch (const MysqlError& e) {
    EXPECT_TRUE(e.message().contains(QStringLiteral("Conexão segura (TLS) obrigatória")))
        << e.message().toStdString();
    EXPECT_FALSE(e.connectionLost());  // nothing to recover: the same server answers the same
  }
  EXPECT_FALSE(plain.isOpen());
  // Operations do not quietly connect without it either.
  plain.setRecoveryHandler([](const MysqlError&) { return RecoveryAction::Retry; });
  EXPECT_THROW(plain.select(QStringLiteral("SELECT 1")), MysqlError);
  EXPECT_FALSE(plain.isOpen());

  settings.port = QString::number(tlsPort());
  MysqlConnection tls;
  tls.setSettings(settings);
  tls.open();
  EXPECT_FALSE(cipherOf(tls).isEmpty());
}

TEST_F(MysqlTlsTest, ClearTextLoginIsRefusedWithoutTls) {
  FakeMysqlServer server(FakeMysqlServer::Script::AskClearTextPassword);
  MysqlSettings settings = settingsFor(server.port());
  settings.password = QStringLiteral("segredo-da-loja-42");
  MysqlConnection connection;
  connection.setSettings(settings);
  try {
    connection.open();
    ADD_FAILURE() << "connected";
  } catch (const MysqlError& e) {
    EXPECT_TRUE(e.message().contains(QStringLiteral("texto aberto"))) << e.message().toStdString();
    EXPECT_FALSE(e.connectionLost());
  }
  EXPECT_FALSE(connection.isOpen());
  EXPECT_FALSE(server.received().contains("segredo-da-loja-42"));
}

}  // namespace
