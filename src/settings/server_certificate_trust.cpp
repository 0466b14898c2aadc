#include "settings/server_certificate_trust.h"

#include "db/mysql_connection.h"
#include "settings/local_settings.h"

namespace impresso {

bool trustFirstCertificate(LocalSettings& settings, const QString& sessionFingerprint) {
  if (sessionFingerprint.isEmpty() || !settings.connection().certificateFingerprint.isEmpty()) return false;
  trustCertificate(settings, sessionFingerprint);
  return true;
}

void trustCertificate(LocalSettings& settings, const QString& fingerprint) {
  settings.saveConnection([&fingerprint](ConnectionSettings& connection) {
    connection.certificateFingerprint = fingerprint;
    return true;
  });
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
