// Encryption of the remote connection: TLS whenever the server offers it, the "TLS required"
// choice, the login plugins that would send the password in clear refused without TLS, and the
// server's certificate trusted on first use. A second private MariaDB with a self-signed
// certificate stands beside the usual one (which offers no TLS); a fake server asks for the login
// plugins MariaDB cannot be made to ask for.
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include "db/mysql_connection.h"
#include "orders/order_database.h"
#include "service/print_service.h"
#include "settings/local_settings.h"
#include "settings/print_settings.h"
#include "settings/server_certificate_trust.h"
#include "support/fake_mysql_server.h"
#include "support/recording_printer.h"
#include "support/temp_env.h"
#include "support/test_mariadb.h"
#include "support/tls_mariadb.h"

using namespace impresso;
using testsupport::FakeMysqlServer;
using testsupport::TestDatabase;
using testsupport::TlsServer;

namespace {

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

// Every login plugin that would hand the password to a server without TLS, or that is not known
// at all, is refused before the password leaves, in words that name it.
TEST_F(MysqlTlsTest, LoginPluginsThatWouldSendThePasswordAreRefused) {
  const struct {
    QByteArray plugin;
    QByteArray data;
    QString says;
  } cases[] = {
      {"mysql_clear_password", {}, QStringLiteral("texto aberto (login \"mysql_clear_password\")")},
      // A password question, the last one.
      {"dialog", QByteArray("\x05Password: "), QStringLiteral("texto aberto (login \"dialog\")")},
      // Encrypts the password with a key the server itself sends.
      {"sha256_password", {}, QStringLiteral("\"sha256_password\", que não é permitido")},
      {"impresso_plugin_desconhecido",
       {},
       QStringLiteral("\"impresso_plugin_desconhecido\", que não é permitido")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.plugin.toStdString());
    FakeMysqlServer server(c.plugin, c.data);
    MysqlSettings settings = settingsFor(server.port());
    settings.password = QStringLiteral("segredo-da-loja-42");
    MysqlConnection connection;
    connection.setSettings(settings);
    try {
      connection.open();
      ADD_FAILURE() << "connected";
    } catch (const MysqlError& e) {
      EXPECT_TRUE(e.message().contains(c.says)) << e.message().toStdString();
      EXPECT_FALSE(e.connectionLost());
    }
    EXPECT_FALSE(connection.isOpen());
    EXPECT_FALSE(server.received().contains("segredo-da-loja-42"));
  }
}

// Over TLS the guarded plugins do answer: the server that asks gets the password, encrypted.
TEST_F(MysqlTlsTest, PasswordQuestionsAreAnsweredOverTls) {
  QTemporaryDir dir;
  const FakeMysqlServer::Tls tls{dir.filePath(QStringLiteral("cert.pem")),
                                 dir.filePath(QStringLiteral("key.pem"))};
  testsupport::makeSelfSignedCertificate(tls.certificateFile, tls.keyFile);
  for (const auto& [plugin, data] :
       {std::pair<QByteArray, QByteArray>{"mysql_clear_password", {}},
        std::pair<QByteArray, QByteArray>{"dialog", QByteArray("\x05Password: ")}}) {
    SCOPED_TRACE(plugin.toStdString());
    FakeMysqlServer server(plugin, data, tls);
    MysqlSettings settings = settingsFor(server.port());
    settings.password = QStringLiteral("segredo-da-loja-42");
    MysqlConnection connection;
    connection.setSettings(settings);
    EXPECT_NO_THROW(connection.open());
    EXPECT_FALSE(connection.sessionCertificate().isEmpty());
    connection.close();
    EXPECT_TRUE(server.received().contains(QByteArray("segredo-da-loja-42") + '\0'));
  }
}

// Trust on first use, through the running service: the first encrypted session stores the
// certificate with the connection, makes TLS required, and prints; the server restarted with another certificate is
// refused before the login, said once in the log, and nothing is read or printed; once the new
// certificate is accepted the waiting order prints.
TEST_F(MysqlTlsTest, CertificateIsPinnedOnFirstUseAndAChangeWaitsForAcceptance) {
  QFile schema(QStringLiteral(IMPRESSO_FIXTURES_DIR "/platform_schema.sql"));
  ASSERT_TRUE(schema.open(QIODevice::ReadOnly));
  s_tlsServer->sql(
      QStringLiteral("CREATE DATABASE loja; USE loja;") + QString::fromUtf8(schema.readAll()) +
      QStringLiteral("INSERT INTO company VALUES (7,'Pizzaria Boa'); INSERT INTO users_company VALUES "
                     "(1,'Caixa'); GRANT ALL ON loja.* TO 'impresso'@'127.0.0.1';"));
  const auto addOrder = [](const QString& code) {
    s_tlsServer->sql(
        QStringLiteral("INSERT INTO loja.orders SET code='%1', company_id=7, user_company_id=1, "
                       "status=1, printed=0, delivery_type=1, date_created=NOW(), order_data="
                       "'{\"cart\":[{\"amount\":1,\"item\":[{\"name\":\"Pizza\",\"price\":\"30.00\"}]}]}';")
            .arg(code));
  };

  testsupport::ScopedWorkDir work;
  PrintSettings printSettings;
  printSettings.storeId = 7;
  printSettings.printDirectly = true;
  printSettings.printer(PrinterSlot::First).printer = QStringLiteral("Balcao");
  printSettings.printer(PrinterSlot::First).copies = 1;
  ASSERT_TRUE(printSettings.save());
  LocalSettings settings;
  ASSERT_NO_THROW(settings.open());
  PrintService service;
  testsupport::RecordingPrinter printer;
  service.setReceiptPrinter(&printer);
  const MysqlSettings server = settingsFor(tlsPort());
  settings.saveConnection([&](ConnectionSettings& c) {
    c.server = server.server;
    c.port = server.port;
    c.database = QStringLiteral("loja");
    c.username = server.username;
    c.password = server.password;
    return true;
  });
  QStringList log;
  PrintService::TickReport last;
  const auto tick = [&] {
    service.runTick([&](const QString& line) { log << line; },
                    [&](PrintService::TickReport report) {
                      // What the settings' owner does with a first session's certificate.
                      if (!report.firstCertificate.isEmpty()) trustFirstCertificate(settings, report.firstCertificate);
                      if (!report.connectError.isEmpty() || report.connected) last = std::move(report);
                    });
  };

  const QString first = s_tlsServer->fingerprint();
  ASSERT_FALSE(first.isEmpty());
  addOrder(QStringLiteral("101"));
  service.resetConnection(settings.connection());
  tick();
  EXPECT_EQ(settings.connection().certificateFingerprint, first);
  EXPECT_TRUE(settings.connection().requireTls) << "TLS, once there, is required from then on";
  EXPECT_EQ(printer.jobs.size(), 1u);

  s_tlsServer->restartWithNewCertificate();
  const QString second = s_tlsServer->fingerprint();
  ASSERT_NE(second, first);
  addOrder(QStringLiteral("102"));
  service.resetConnection(settings.connection());
  tick();
  tick();
  EXPECT_FALSE(last.connected);
  EXPECT_TRUE(last.connectError.startsWith(QStringLiteral("O certificado do servidor mudou: ")))
      << last.connectError.toStdString();
  EXPECT_EQ(log.filter(QStringLiteral("O certificado do servidor mudou")).size(), 1)
      << log.join(u'\n').toStdString();
  EXPECT_EQ(printer.jobs.size(), 1u) << "printed through a server with another certificate";
  EXPECT_EQ(settings.connection().certificateFingerprint, first) << "re-pinned by itself";
  try {
    service.connect(true);
    ADD_FAILURE() << "connected to a server with another certificate";
  } catch (const CertificateChangedError& e) {
    EXPECT_TRUE(e.message().contains(first) && e.message().contains(second)) << e.message().toStdString();
    EXPECT_EQ(e.trusted(), first);
    EXPECT_EQ(e.presented(), second);
    EXPECT_FALSE(e.connectionLost());  // nothing for recovery to retry
  }
  // Nothing is read through the refused connection, also with recovery on.
  EXPECT_THROW(service.orderDatabase().execute(QStringLiteral("SELECT 1")), CertificateChangedError);

  const AcceptedCertificate accepted = acceptServerCertificate(settings);
  EXPECT_EQ(accepted.previous, first);
  EXPECT_EQ(accepted.accepted, second);
  EXPECT_EQ(settings.connection().certificateFingerprint, second);
  service.resetConnection(settings.connection());
  tick();
  EXPECT_TRUE(last.connected);
  EXPECT_EQ(printer.jobs.size(), 2u);
  EXPECT_EQ(service.orderDatabase().connection().sessionCertificate(), second);
}

// A server whose certificate is trusted and that no longer offers TLS is what a machine in its
// place would look like: refused before the client sends anything at all.
TEST_F(MysqlTlsTest, TrustedServerWithoutTlsIsRefusedBeforeTheLogin) {
  FakeMysqlServer server(FakeMysqlServer::Script::AskClearTextPassword);
  MysqlSettings settings = settingsFor(server.port());
  settings.password = QStringLiteral("segredo-da-loja-42");
  settings.trustedCertificate = QStringLiteral("AB:CD");
  MysqlConnection connection;
  connection.setSettings(settings);
  try {
    connection.open();
    ADD_FAILURE() << "connected";
  } catch (const CertificateChangedError& e) {
    EXPECT_TRUE(e.message().contains(QStringLiteral("não oferece mais conexão segura (TLS)")))
        << e.message().toStdString();
    EXPECT_EQ(e.presented(), QString());
  }
  // Not even the user name reached it.
  const QByteArray received = server.received();
  EXPECT_FALSE(received.contains(settings.username.toUtf8()));
  EXPECT_FALSE(received.contains("segredo-da-loja-42"));
}

}  // namespace
