#pragma once
// A connection to the remote MariaDB/MySQL server over MariaDB Connector/C.
//
// The connection is opened on the UI thread and afterwards used by one thread at a time (a worker
// holds a MysqlThreadScope while it does). A session the server ended (killed, shut down, idle
// too long) is dropped, and the next operation connects again. With a recovery handler installed
// an operation whose session was lost is repeated once on a new session, unless its statement had
// reached the server without an answer coming back: then it may still be running there, and the
// failure goes to the caller. Every operation stores its whole result on the client, so a query
// stays readable across a reconnection. TLS is used whenever the server offers it; over the
// network the server's certificate is read and compared with the trusted one before the client
// library sends anything of the login (see server_handshake.h), and TLS is asked of the client
// library only when that look found it. Without TLS no login plugin sends the password itself
// (login_plugins.h).
#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <variant>
#include <vector>

#include "db/mysql_error.h"

struct st_mysql;
struct st_mysql_stmt;

namespace impresso {

class MysqlQuery;

// Finite timeouts, so that a dead server or network is noticed and recovered instead of hanging
// the worker (which could then be neither stopped nor closed).
inline constexpr unsigned int kConnectTimeoutSeconds = 15;
inline constexpr unsigned int kReadTimeoutSeconds = 60;
inline constexpr unsigned int kWriteTimeoutSeconds = 60;

// Connections tried for one operation, and the pause between two failed attempts.
inline constexpr int kRecoveryAttempts = 3;
inline constexpr std::chrono::milliseconds kRecoveryPause{1000};

// Where and as whom to connect. An empty text is left out, so the client library's default
// applies (an empty port is the MySQL default port).
struct MysqlSettings {
  QString server;
  QString port;
  QString database;
  QString username;
  QString password;
  unsigned int connectTimeout = kConnectTimeoutSeconds;
  unsigned int readTimeout = kReadTimeoutSeconds;
  unsigned int writeTimeout = kWriteTimeoutSeconds;
  // Refuse a connection the server does not encrypt.
  bool requireTls = false;
  // The fingerprint (certificateFingerprint()) of the server certificate trusted for this connection; empty
  // while none is. With one, a server presenting another certificate, or none, is refused before the login
  // (CertificateChangedError).
  QString trustedCertificate;
};

// A bound parameter of a prepared statement: NULL, integer, number, text (sent as UTF-8), bytes,
// or a local date-time.
using MysqlParam = std::variant<std::monostate, qint64, double, QString, QByteArray, QDateTime>;

// One column of a stored result: its result name and the client library's field type.
struct MysqlColumn {
  QString name;
  int type = 0;
  unsigned int flags = 0;
};

// A whole result as the server sent it; every value in its text form, NULL as std::nullopt.
struct MysqlResultSet {
  std::vector<MysqlColumn> columns;
  std::vector<std::vector<std::optional<QByteArray>>> rows;
};

// Said once per start and by the settings check when the session goes over the network without
// TLS.
QString serverWithoutTlsNotice();

enum class RecoveryAction { Fail, Retry };
// Asked when an operation lost the connection and may be repeated; Retry reconnects and repeats it.
using RecoveryHandler = std::function<RecoveryAction(const MysqlError&)>;

class MysqlConnection {
 public:
  MysqlConnection();
  ~MysqlConnection();
  MysqlConnection(const MysqlConnection&) = delete;
  MysqlConnection& operator=(const MysqlConnection&) = delete;

  // The fingerprint of the certificate the server of settings presents now, read without logging
  // in; empty when it offers no TLS or is reached on the local socket. Throws MysqlError when it
  // cannot be reached.
  static QString presentedCertificate(const MysqlSettings& settings);

  // Taken by the next open(); an open connection keeps its current session.
  void setSettings(const MysqlSettings& settings);
  const MysqlSettings& settings() const { return m_settings; }

  // Connects with the settings (nothing happens when already open). Throws MysqlError with the
  // server's or client library's message when the connection cannot be made.
  void open();
  // Closes every query still open on this connection, then the connection itself.
  void close();
  bool isOpen() const { return m_handle != nullptr; }

  // An empty handler removes recovery: a lost connection then fails the operation at once.
  void setRecoveryHandler(RecoveryHandler handler) { m_recovery = std::move(handler); }
  bool hasRecoveryHandler() const { return static_cast<bool>(m_recovery); }

  // Direct execution of a statement text; returns the count of rows changed.
  quint64 execute(const QString& sql);
  // A prepared statement with its parameters bound in order; returns the count of rows changed.
  quint64 execute(const QString& sql, const std::vector<MysqlParam>& params);
  // The whole result of a statement, as text protocol or as a prepared statement.
  MysqlResultSet select(const QString& sql);
  MysqlResultSet select(const QString& sql, const std::vector<MysqlParam>& params);
  // Like select with parameters, but the statement stays prepared on the session and is only
  // executed again by the next call with the same text: for a statement run very often. It is
  // dropped (and prepared again on next use) when the session ends or the statement fails.
  MysqlResultSet selectKept(const QString& sql, const std::vector<MysqlParam>& params);

  // A query open on the statement, positioned on its first row; the caller owns it.
  std::unique_ptr<MysqlQuery> openQuery(const QString& sql);
  std::unique_ptr<MysqlQuery> openQuery(const QString& sql, std::vector<MysqlParam> params);

  // The server's id of the current session (0 when closed), e.g. to tell a reconnection.
  unsigned long sessionId() const;
  // The fingerprint of the certificate of the current session's server: empty when closed, when
  // the session is not encrypted, or on the local socket (which no other machine can stand in for).
  const QString& sessionCertificate() const { return m_certificate; }
  // True for an open session over the network that is not encrypted.
  bool sessionInClear() const;

 private:
  friend class MysqlQuery;
  struct HandleCloser {
    void operator()(st_mysql* handle) const;
  };
  struct StmtCloser {
    void operator()(st_mysql_stmt* stmt) const;
  };

  void registerQuery(MysqlQuery* query);
  void unregisterQuery(MysqlQuery* query);
  st_mysql* ensureOpen();
  // Over the network: reads the server's certificate and compares it with the trusted one, and
  // binds handle to that same certificate. Returns its fingerprint (empty without TLS).
  QString checkServerCertificate(st_mysql* handle, unsigned int port);
  // The plugin the server asked for when the client library refused it: asked again without the
  // password, since the library's own message may name another one.
  QString refusedPlugin(const QString& clientMessage, unsigned int port, const QString& certificate) const;
  // Ends the session: the kept statements first, as they belong to it.
  void dropHandle();
  template <class Op>
  auto withRecovery(Op&& op) -> decltype(op(static_cast<st_mysql*>(nullptr)));

  MysqlSettings m_settings;
  bool m_configured = false;  // settings given: a closed handle may be reopened by an operation
  std::unique_ptr<st_mysql, HandleCloser> m_handle;
  std::map<QString, std::unique_ptr<st_mysql_stmt, StmtCloser>> m_kept;  // of the current session
  RecoveryHandler m_recovery;
  QString m_certificate;  // of the current session
  std::mutex m_queriesMutex;
  std::set<MysqlQuery*> m_queries;
};

}  // namespace impresso
