#pragma once
// What a MariaDB/MySQL server says before the login, learnt without the password: the certificate
// it presents (greeting, request for TLS, TLS handshake, then the connection is closed), and the
// login plugin it asks a user for. This is what lets a connection compare the certificate with the
// trusted one before the client library sends anything of the login.
#include <QByteArray>
#include <QString>
#include <optional>

namespace impresso {

// The DER form of the certificate the server at host:port presents, or std::nullopt when the
// server does not offer TLS. No user name, password or proof of a password is sent: the exchange
// ends as a login without user name, which the server refuses. Throws MysqlError (a lost-connection
// code, so that recovery may try again) when the server cannot be reached, and the server's own
// error when it refuses the connection; every step is limited to timeoutSeconds.
std::optional<QByteArray> readServerCertificate(const QString& host, unsigned int port,
                                                unsigned int timeoutSeconds);

// The login plugin the server asks user to log in with, learnt by offering an empty answer for
// the native-password plugin (over TLS when the server offers it, and then only to a server
// presenting the certificate expectedCertificate, when one is given). Neither the password nor a
// proof of it is sent. Empty when the server asks for no other plugin or the exchange fails.
QString readRequestedLoginPlugin(const QString& host, unsigned int port, const QString& user,
                                 const QString& expectedCertificate, unsigned int timeoutSeconds);

// SHA-256 over the certificate's DER form, as upper-case hex pairs joined by ':' (the form
// `openssl x509 -fingerprint -sha256` prints).
QString certificateFingerprint(const QByteArray& der);
// The same over SHA-1 without separators: the only fingerprint the client library can check
// during its own handshake.
QByteArray certificateSha1Hex(const QByteArray& der);

}  // namespace impresso
