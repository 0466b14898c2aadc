#pragma once
// Trust on first use of the remote server's certificate, as SSH does with host keys: the first
// encrypted session stores the certificate's fingerprint with the connection and makes TLS
// required from then on, later sessions must present the same certificate
// (MysqlSettings::trustedCertificate), and a technician accepts a server's new certificate on
// purpose, or pins a known one before the first connection. A pin is only ever replaced by
// another certificate: a server without TLS never clears it.
#include <QString>
#include <optional>

namespace impresso {

class LocalSettings;

// After a successful connection with the stored record: stores the session's certificate, and
// TLS as required, when the record trusts none yet. Returns true when it stored one.
bool trustFirstCertificate(LocalSettings& settings, const QString& sessionFingerprint);

// Stores fingerprint (not empty) as the certificate trusted for the stored connection, with TLS
// required.
void trustCertificate(LocalSettings& settings, const QString& fingerprint);

struct AcceptedCertificate {
  QString previous;  // the fingerprint trusted before
  QString accepted;  // the one the server presents now
};
// Reads the certificate the stored connection's server presents now, without logging in, and
// trusts it. Throws, keeping the trusted one, when the server offers no TLS; throws as well when
// the settings cannot be read or stored, or the server cannot be reached.
AcceptedCertificate acceptServerCertificate(LocalSettings& settings);

// The refusal to accept "no TLS" in place of a certificate.
QString noCertificateToAcceptMessage();

}  // namespace impresso
