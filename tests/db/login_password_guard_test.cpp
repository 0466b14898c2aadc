// The password never reaches the network in clear, whatever a server (or a machine in its place)
// offers and asks: a stand-in server on loopback plays each combination of TLS at the look at the
// certificate and at the login, the pinned certificate, "TLS required" and the login plugin, and
// keeps every byte that came without TLS.
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include "common/error.h"
#include "db/mysql_connection.h"
#include "db/server_handshake.h"
#include "settings/certificate_fingerprint.h"
#include "settings/local_settings.h"
#include "settings/server_certificate_trust.h"
#include "support/fake_mysql_server.h"
#include "support/temp_env.h"
#include "support/tls_mariadb.h"

using namespace impresso;
using testsupport::FakeMysqlServer;
using TlsOffer = FakeMysqlServer::TlsOffer;

namespace {

const QByteArray kPassword("segredo-da-loja-42");
const QByteArray kUser("loja_impresso");
// A nonce as the server sends it with a switch to caching_sha2_password or the native login.
const QByteArray kNonce = QByteArray("0123456789abcdefghij") + '\0';

// Without TLS at all, at the look only (stripped from the login), at the login only.
enum class Tls { None, Both, LookOnly, LoginOnly };
enum class Pin { None, Presented, Other };

class Certificate {
 public:
  Certificate() {
    testsupport::makeSelfSignedCertificate(m_dir.filePath(QStringLiteral("cert.pem")),
                                           m_dir.filePath(QStringLiteral("key.pem")));
  }
  FakeMysqlServer::Tls offered(Tls tls) const {
    if (tls == Tls::None) return {};
    const TlsOffer offer = tls == Tls::Both       ? TlsOffer::Always
                           : tls == Tls::LookOnly ? TlsOffer::FirstConnectionOnly
                                                  : TlsOffer::AfterFirstConnection;
    return {m_dir.filePath(QStringLiteral("cert.pem")), m_dir.filePath(QStringLiteral("key.pem")), offer};
  }
  // The fingerprint of the PEM file, in the stored form.
  QString fingerprint() const {
    QFile pem(m_dir.filePath(QStringLiteral("cert.pem")));
    if (!pem.open(QIODevice::ReadOnly)) return {};
    QByteArray body = pem.readAll();
    body = body.mid(body.indexOf('\n') + 1);
    body.truncate(body.indexOf("-----END"));
    return certificateFingerprint(QByteArray::fromBase64(body));
  }

 private:
  QTemporaryDir m_dir;
};

MysqlSettings settingsFor(const FakeMysqlServer& server) {
  MysqlSettings s;
  s.server = QStringLiteral("127.0.0.1");
  s.port = QString::number(server.port());
  s.username = QString::fromLatin1(kUser);
  s.password = QString::fromLatin1(kPassword);
  s.connectTimeout = s.readTimeout = s.writeTimeout = 5;
  return s;
}

TEST(LoginPasswordGuard, PasswordNeverLeavesInClear) {
  const Certificate certificate;
  const struct {
    const char* name;
    Tls tls;
    Pin pin;
    bool requireTls;
    QByteArray plugin;
    bool fullAuthentication;
    const char* refusal;  // nullptr: logs in
  } cases[] = {
      {"native scramble without TLS", Tls::None, Pin::None, false, "mysql_native_password", false, nullptr},
      {"caching_sha2 fast path without TLS", Tls::None, Pin::None, false, "caching_sha2_password", false,
       nullptr},
      {"caching_sha2 full authentication without TLS", Tls::None, Pin::None, false, "caching_sha2_password",
       true, "Ative o TLS no servidor"},
      {"caching_sha2 full authentication over TLS", Tls::Both, Pin::None, false, "caching_sha2_password", true,
       nullptr},
      {"pinned, TLS required, full authentication over TLS", Tls::Both, Pin::Presented, true,
       "caching_sha2_password", true, nullptr},
      {"TLS stripped from the login", Tls::LookOnly, Pin::None, false, "caching_sha2_password", true, "SSL"},
      {"TLS stripped from the login, pinned", Tls::LookOnly, Pin::Presented, true, "mysql_clear_password", false,
       "SSL"},
      {"TLS at the login only", Tls::LoginOnly, Pin::None, false, "caching_sha2_password", true,
       "Ative o TLS no servidor"},
      {"TLS at the login only, pinned", Tls::LoginOnly, Pin::Presented, false, "caching_sha2_password", true,
       "não oferece mais conexão segura"},
      {"another certificate", Tls::Both, Pin::Other, true, "caching_sha2_password", true,
       "O certificado do servidor mudou"},
      {"TLS required, none offered", Tls::None, Pin::None, true, "mysql_native_password", false,
       "Conexão segura (TLS) obrigatória"},
      {"clear-text password without TLS", Tls::None, Pin::None, false, "mysql_clear_password", false,
       "Ative o TLS no servidor"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeMysqlServer server(c.plugin, kNonce, certificate.offered(c.tls), c.fullAuthentication);
    MysqlSettings settings = settingsFor(server);
    settings.requireTls = c.requireTls;
    if (c.pin == Pin::Presented) settings.trustedCertificate = certificate.fingerprint();
    if (c.pin == Pin::Other) settings.trustedCertificate = QStringLiteral("AB:").repeated(31) + QStringLiteral("AB");
    MysqlConnection connection;
    connection.setSettings(settings);
    QString error;
    try {
      connection.open();
    } catch (const MysqlError& e) {
      error = e.message();
      EXPECT_FALSE(e.connectionLost()) << "nothing for recovery to retry";
    }
    if (c.refusal) {
      EXPECT_TRUE(error.contains(QString::fromUtf8(c.refusal))) << error.toStdString();
    } else {
      EXPECT_EQ(error, QString());
      EXPECT_EQ(connection.sessionCertificate().isEmpty(), c.tls == Tls::None);
    }
    connection.close();
    const QByteArray received = server.received();
    EXPECT_FALSE(server.receivedInClear().contains(kPassword));
    // Over TLS the server that asked for the password itself did get it.
    if (!c.refusal && c.fullAuthentication) {
      EXPECT_TRUE(received.contains(kPassword + '\0'));
    }
  }
}

// "Aceitar o novo certificado" while a machine on the way strips TLS: nothing to accept, and the
// pin stays, so that the next connections still refuse a server without TLS.
TEST(LoginPasswordGuard, AcceptingWithoutTlsKeepsThePin) {
  const Certificate certificate;
  FakeMysqlServer server("mysql_native_password", kNonce);
  testsupport::ScopedWorkDir work;
  LocalSettings settings;
  ASSERT_NO_THROW(settings.open());
  const QString pinned = certificate.fingerprint();
  settings.saveConnection([&](ConnectionSettings& c) {
    c.server = QStringLiteral("127.0.0.1");
    c.port = QString::number(server.port());
    c.certificateFingerprint = pinned;
    c.requireTls = true;
    return true;
  });
  try {
    acceptServerCertificate(settings);
    ADD_FAILURE() << "accepted a server without TLS";
  } catch (const Error& e) {
    EXPECT_TRUE(e.message().startsWith(QStringLiteral("O servidor não oferece TLS: "))) << e.message().toStdString();
  }
  EXPECT_THROW(trustCertificate(settings, QString()), Error);
  LocalSettings reread;
  ASSERT_NO_THROW(reread.open());
  EXPECT_EQ(reread.connection().certificateFingerprint, pinned);
  EXPECT_TRUE(reread.connection().requireTls);
  server.received();
}

TEST(LoginPasswordGuard, KnownCertificateIsWrittenAnyWayATechnicianCopiesIt) {
  const QString stored = QStringLiteral("0A:").repeated(31) + QStringLiteral("FF");
  for (const QString& typed : {QStringLiteral("SHA256:") + stored, stored.toLower(),
                               QStringLiteral("sha256:") + QString(stored).remove(u':').toLower()})
    EXPECT_EQ(parseCertificateFingerprint(typed), stored) << typed.toStdString();
  for (const QString& wrong : {QString(), QStringLiteral("SHA256:"), QStringLiteral("SHA1:") + stored,
                               stored.left(stored.size() - 3), stored + QStringLiteral(":00"),
                               QString(stored).replace(u'A', u'G')})
    EXPECT_EQ(parseCertificateFingerprint(wrong), std::nullopt) << wrong.toStdString();
}

}  // namespace
