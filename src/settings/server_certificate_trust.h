#pragma once
// Trust on first use of the remote server's certificate, as SSH does with host keys: the first
// encrypted session stores the certificate's fingerprint with the connection, later sessions must
// present the same certificate (MysqlSettings::trustedCertificate), and a technician accepts a
// server's new certificate on purpose.
#include <QString>

namespace impresso {

class LocalSettings;

// After a successful connection with the stored record: stores the session's certificate when
// the record trusts none yet. Returns true when it stored one.
bool trustFirstCertificate(LocalSettings& settings, const QString& sessionFingerprint);

// Stores fingerprint as the certificate trusted for the stored connection (empty: none, so that
// the next encrypted session is a first use again).
void trustCertificate(LocalSettings& settings, const QString& fingerprint);

struct AcceptedCertificate {
  QString previous;  // the fingerprint trusted before
  QString accepted;  // the one the server presents now; empty when it offers no TLS
};
// Reads the certificate the stored connection's server presents now, without logging in, and
// trusts it. Throws when the settings cannot be read or stored, or the server cannot be reached.
AcceptedCertificate acceptServerCertificate(LocalSettings& settings);

}  // namespace impresso
