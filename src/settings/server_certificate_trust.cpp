#include "settings/server_certificate_trust.h"

#include <QRegularExpression>

#include "common/error.h"
#include "db/mysql_connection.h"
#include "settings/local_settings.h"

namespace impresso {

bool trustFirstCertificate(LocalSettings& settings, const QString& sessionFingerprint) {
  if (sessionFingerprint.isEmpty() || !settings.connection().certificateFingerprint.isEmpty()) return false;
  trustCertificate(settings, sessionFingerprint);
  return true;
}

void trustCertificate(LocalSettings& settings, const QString& fingerprint) {
  // An empty pin would let the next connection go without TLS.
  if (fingerprint.isEmpty()) throw Error(noCertificateToAcceptMessage());
  settings.saveConnection([&fingerprint](ConnectionSettings& connection) {
    connection.certificateFingerprint = fingerprint;
    connection.requireTls = true;
    return true;
  });
}

std::optional<QString> parseCertificateFingerprint(const QString& text) {
  QString hex = text.trimmed();
  if (hex.startsWith(QLatin1String("SHA256:"), Qt::CaseInsensitive)) hex = hex.mid(7);
  hex.remove(QLatin1Char(':'));
  static const QRegularExpression sha256Hex(QStringLiteral("^[0-9A-Fa-f]{64}$"));
  if (!sha256Hex.match(hex).hasMatch()) return std::nullopt;
  QStringList pairs;
  for (qsizetype i = 0; i < hex.size(); i += 2) pairs << hex.mid(i, 2).toUpper();
  return pairs.join(QLatin1Char(':'));
}

QString noCertificateToAcceptMessage() {
  return QStringLiteral(
      "O servidor não oferece TLS: não há certificado para aceitar, e o certificado guardado foi "
      "mantido. Ative o TLS no servidor, ou informe o certificado conhecido "
      "(--accept-certificate=SHA256:<impressão digital>).");
}

AcceptedCertificate acceptServerCertificate(LocalSettings& settings) {
  const ConnectionSettings& stored = settings.connection();
  MysqlSettings server;
  server.server = stored.server;
  server.port = stored.port;
  AcceptedCertificate result{stored.certificateFingerprint, MysqlConnection::presentedCertificate(server)};
  trustCertificate(settings, result.accepted);
  return result;
}

}  // namespace impresso
