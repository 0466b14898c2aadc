#pragma once
// The stored connection to the platform database and the store's domain.
#include <QString>

namespace impresso {

struct ConnectionSettings {
  qint32 id = 0;  // 0: no connection has been stored yet
  QString server;
  QString port;  // empty: the MySQL default port
  QString database;
  QString username;
  QString password;
  QString domain;  // shown after "Licenciado para:"
  // "Conexão segura (TLS) obrigatória": refuse a connection the server does not encrypt.
  bool requireTls = false;
  // SHA-256 fingerprint of the server certificate trusted for this connection (pinned at the first
  // encrypted session); empty while the server never offered TLS.
  QString certificateFingerprint;
};

}  // namespace impresso
