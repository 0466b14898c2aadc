/*
 * Every pin goes through trustCertificate, which refuses an empty fingerprint and stores the pin
 * with TLS required via LocalSettings::saveConnection. trustFirstCertificate writes only when the
 * record holds no pin yet. acceptServerCertificate asks the server for the certificate it presents
 * now and replaces the pin with it.
 */
#include "settings/server_certificate_trust.h"


#include "common/error.h"
#include "db/mysql_connection.h"
#include "settings/local_settings.h"

namespace impresso {

bool trustFirstCertificate(LocalSettings& settings, const QString& sessionFingerprint) {
  // Writes nothing when the session had no certificate or a pin is already stored, so only a
  // direct call to trustCertificate changes an existing pin.
  if (sessionFingerprint.isEmpty() || !settings.connection().certificateFingerprint.isEmpty()) return false;
  trustCertificate(settings, sessionFingerprint);
  return true;
}

void trustCertificate(LocalSettings& settings, const QString& fingerprint) {
  // An empty pin would let the next connection go without TLS.
  if (fingerprint.isEmpty()) throw Error(noCertificateToAcceptMessage());
  // The edit always returns true, so the record is always written and the cached one dropped; the
  // next connection() reads it back from the database.
  settings.saveConnection([&fingerprint](ConnectionSettings& connection) {
    connection.certificateFingerprint = fingerprint;
    connection.requireTls = true;
    return true;
  });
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
  // result is built before trustCertificate because stored refers to the cached record that
  // saveConnection drops; only server and port are passed for the certificate lookup.
  AcceptedCertificate result{stored.certificateFingerprint, MysqlConnection::presentedCertificate(server)};
  trustCertificate(settings, result.accepted);
  return result;
}

}  // namespace impresso
