#include "db/mysql_connection.h"

#include <errmsg.h>
#include <mysql.h>
#include <mysqld_error.h>
#include <poll.h>

#include <algorithm>
#include <cstring>

#include "common/stop_request.h"
#include "db/login_plugins.h"
#include "db/mysql_library.h"
#include "db/mysql_query.h"
#include "db/server_handshake.h"

namespace impresso {

namespace {
// MySQL's "disconnected by the server because of inactivity" (ER_CLIENT_INTERACTION_TIMEOUT);
// MariaDB's headers give the number another name.
constexpr unsigned int kMysqlIdleDisconnect = 4031;
// The client library takes an empty host or "localhost" for its local socket.
bool onLocalSocket(const QString& host) { return host.isEmpty() || host == QLatin1String("localhost"); }

const QString kTlsRequiredRefusal = QStringLiteral(
    "Conexão segura (TLS) obrigatória, mas o servidor não oferece TLS: a conexão foi recusada");

QString certificateChangedMessage(const QString& trusted, const QString& presented) {
  const QString what =
      presented.isEmpty()
          ? QStringLiteral("o servidor não oferece mais conexão segura (TLS); certificado guardado %1")
                .arg(trusted)
          : QStringLiteral("certificado guardado %1, certificado apresentado agora %2")
                .arg(trusted, presented);
  return QStringLiteral(
             "O certificado do servidor mudou: %1. A senha não foi enviada e nada foi lido. Se o "
             "servidor trocou mesmo de certificado, um técnico aceita o novo na janela de conexão "
             "ou com \"impresso configure --accept-certificate\".")
      .arg(what);
}

}  // namespace

CertificateChangedError::CertificateChangedError(const QString& trusted, const QString& presented)
    : MysqlError(CR_SSL_CONNECTION_ERROR, certificateChangedMessage(trusted, presented)),
      m_trusted(trusted),
      m_presented(presented) {}

bool isConnectionLostError(unsigned int code) noexcept {
  switch (code) {
    case CR_SERVER_GONE_ERROR:  // 2006
    case CR_SERVER_LOST:        // 2013
    case CR_CONNECTION_ERROR:   // 2002
    case CR_CONN_HOST_ERROR:    // 2003
    case ER_CONNECTION_KILLED:  // 1927
    case ER_SERVER_SHUTDOWN:    // 1053
    case kMysqlIdleDisconnect:  // 4031
      return true;
    default:
      return false;
  }
}

namespace {

struct StmtCloser {
  void operator()(MYSQL_STMT* stmt) const { mysql_stmt_close(stmt); }
};
struct ResultFreer {
  void operator()(MYSQL_RES* result) const { mysql_free_result(result); }
};
using StmtPtr = std::unique_ptr<MYSQL_STMT, StmtCloser>;
using ResultPtr = std::unique_ptr<MYSQL_RES, ResultFreer>;

// sent: whether the statement had been handed to the server.
MysqlError errorOf(MYSQL* handle, bool sent = false) {
  return MysqlError(mysql_errno(handle), QString::fromUtf8(mysql_error(handle)), sent);
}

MysqlError errorOf(MYSQL_STMT* stmt, bool sent = false) {
  return MysqlError(mysql_stmt_errno(stmt), QString::fromUtf8(mysql_stmt_error(stmt)), sent);
}

// The client library's every wait on its socket (connect, login, TLS, each answer), made to give up
// at once when the calling thread's work is asked to stop. A timeout of 0 is no limit.
int waitOnServer(my_socket fd, my_bool isRead, int timeoutMs) {
  return pollUnlessStopped(fd, isRead ? POLLIN : POLLOUT, timeoutMs > 0 ? timeoutMs : -1);
}

const char* orNull(const QByteArray& value) { return value.isEmpty() ? nullptr : value.constData(); }

unsigned int portNumber(const QString& port) {
  if (port.isEmpty()) return 0;  // the client library's default port
  bool ok = false;
  const uint number = port.toUInt(&ok);
  if (!ok || number > 65535) throw Error(QStringLiteral("Porta inválida: \"%1\"").arg(port));
  return number;
}

std::vector<MysqlColumn> columnsOf(MYSQL_RES* meta) {
  const unsigned int count = mysql_num_fields(meta);
  const MYSQL_FIELD* fields = mysql_fetch_fields(meta);
  std::vector<MysqlColumn> columns(count);
  for (unsigned int i = 0; i < count; ++i) {
    columns[i].name = QString::fromUtf8(fields[i].name, static_cast<qsizetype>(fields[i].name_length));
    columns[i].type = static_cast<int>(fields[i].type);
    columns[i].flags = fields[i].flags;
  }
  return columns;
}

// Text protocol: runs the statement; `result` receives its rows when it returns any.
quint64 runText(MYSQL* handle, const QString& sql, MysqlResultSet* result) {
  const QByteArray text = sql.toUtf8();
  // Sending and reading apart: a failure after sending may leave the statement running.
  if (mysql_send_query(handle, text.constData(), static_cast<unsigned long>(text.size())) != 0)
    throw errorOf(handle);
  if (mysql_read_query_result(handle) != 0) throw errorOf(handle, true);
  if (mysql_field_count(handle) == 0) {
    if (result) throw Error(QStringLiteral("O comando não devolve linhas: %1").arg(sql.left(200)));
    return mysql_affected_rows(handle);
  }
  ResultPtr stored(mysql_store_result(handle));
  if (!stored) throw errorOf(handle, true);
  if (!result) return mysql_affected_rows(handle);
  result->columns = columnsOf(stored.get());
  const std::size_t width = result->columns.size();
  result->rows.reserve(static_cast<std::size_t>(mysql_num_rows(stored.get())));
  while (MYSQL_ROW row = mysql_fetch_row(stored.get())) {
    const unsigned long* lengths = mysql_fetch_lengths(stored.get());
    auto& out = result->rows.emplace_back(width);
    for (std::size_t i = 0; i < width; ++i)
      if (row[i]) out[i] = QByteArray(row[i], static_cast<qsizetype>(lengths[i]));
  }
  if (mysql_errno(handle) != 0) throw errorOf(handle, true);
  return 0;
}

// Storage that the bound parameters point into; sized once, never moved while bound.
struct ParamSlot {
  QByteArray bytes;
  long long integer = 0;
  double number = 0;
  MYSQL_TIME time{};
  unsigned long length = 0;
};

void bindParam(const MysqlParam& param, ParamSlot& slot, MYSQL_BIND& bind) {
  std::visit(
      [&](const auto& value) {
        using T = std::decay_t<decltype(value)>;
        if constexpr (std::is_same_v<T, std::monostate>) {
          bind.buffer_type = MYSQL_TYPE_NULL;
        } else if constexpr (std::is_same_v<T, qint64>) {
          slot.integer = value;
          bind.buffer_type = MYSQL_TYPE_LONGLONG;
          bind.buffer = &slot.integer;
        } else if constexpr (std::is_same_v<T, double>) {
          slot.number = value;
          bind.buffer_type = MYSQL_TYPE_DOUBLE;
          bind.buffer = &slot.number;
        } else if constexpr (std::is_same_v<T, QString> || std::is_same_v<T, QByteArray>) {
          if constexpr (std::is_same_v<T, QString>) {
            slot.bytes = value.toUtf8();
            bind.buffer_type = MYSQL_TYPE_STRING;
          } else {
            slot.bytes = value;
            bind.buffer_type = MYSQL_TYPE_BLOB;
          }
          slot.length = static_cast<unsigned long>(slot.bytes.size());
          bind.buffer = slot.bytes.data();
          bind.buffer_length = slot.length;
          bind.length = &slot.length;
        } else if constexpr (std::is_same_v<T, QDateTime>) {
          if (!value.isValid()) {
            bind.buffer_type = MYSQL_TYPE_NULL;
            return;
          }
          const QDateTime local = value.toLocalTime();
          slot.time.year = static_cast<unsigned int>(local.date().year());
          slot.time.month = static_cast<unsigned int>(local.date().month());
          slot.time.day = static_cast<unsigned int>(local.date().day());
          slot.time.hour = static_cast<unsigned int>(local.time().hour());
          slot.time.minute = static_cast<unsigned int>(local.time().minute());
          slot.time.second = static_cast<unsigned int>(local.time().second());
          slot.time.second_part = static_cast<unsigned long>(local.time().msec()) * 1000;
          slot.time.time_type = MYSQL_TIMESTAMP_DATETIME;
          bind.buffer_type = MYSQL_TYPE_DATETIME;
          bind.buffer = &slot.time;
        }
      },
      param);
}

// Storage for one fetched column, read as text whatever its type.
struct ResultSlot {
  std::vector<char> buffer;
  unsigned long length = 0;
  my_bool isNull = 0;
  my_bool truncated = 0;
};

StmtPtr prepareStatement(MYSQL* handle, const QString& sql) {
  StmtPtr stmt(mysql_stmt_init(handle));
  if (!stmt) throw errorOf(handle);
  const QByteArray text = sql.toUtf8();
  if (mysql_stmt_prepare(stmt.get(), text.constData(), static_cast<unsigned long>(text.size())) != 0)
    throw errorOf(stmt.get());
  return stmt;
}

// Binary protocol: binds and executes the prepared statement; `result` receives its rows when it
// returns any. Rows stay stored on the statement until it is closed or its result freed.
quint64 runStatement(MYSQL_STMT* stmt, const QString& sql, const std::vector<MysqlParam>& params,
                     MysqlResultSet* result) {
  const unsigned long expected = mysql_stmt_param_count(stmt);
  if (expected != params.size())
    throw Error(QStringLiteral("O comando espera %1 parâmetro(s) e recebeu %2: %3")
                    .arg(expected)
                    .arg(params.size())
                    .arg(sql.left(200)));
  std::vector<ParamSlot> paramSlots(params.size());
  std::vector<MYSQL_BIND> paramBinds(params.size());
  for (std::size_t i = 0; i < params.size(); ++i) bindParam(params[i], paramSlots[i], paramBinds[i]);
  if (!params.empty() && mysql_stmt_bind_param(stmt, paramBinds.data()) != 0) throw errorOf(stmt);
  // "Server gone" is the client library failing to write the command: it never reached the server.
  if (mysql_stmt_execute(stmt) != 0) throw errorOf(stmt, mysql_stmt_errno(stmt) != CR_SERVER_GONE_ERROR);

  const unsigned int width = mysql_stmt_field_count(stmt);
  if (width == 0) {
    if (result) throw Error(QStringLiteral("O comando não devolve linhas: %1").arg(sql.left(200)));
    return mysql_stmt_affected_rows(stmt);
  }
  my_bool updateMaxLength = 1;
  mysql_stmt_attr_set(stmt, STMT_ATTR_UPDATE_MAX_LENGTH, &updateMaxLength);
  if (mysql_stmt_store_result(stmt) != 0) throw errorOf(stmt, true);
  if (!result) return mysql_stmt_affected_rows(stmt);
  ResultPtr meta(mysql_stmt_result_metadata(stmt));
  if (!meta) throw errorOf(stmt, true);
  result->columns = columnsOf(meta.get());
  const MYSQL_FIELD* fields = mysql_fetch_fields(meta.get());

  std::vector<ResultSlot> cells(width);
  std::vector<MYSQL_BIND> binds(width);
  for (unsigned int i = 0; i < width; ++i) {
    // Room for the longest value, or for any number or date-time as text.
    cells[i].buffer.resize(std::max<std::size_t>(fields[i].max_length, 64) + 1);
    binds[i].buffer_type = MYSQL_TYPE_STRING;
    binds[i].buffer = cells[i].buffer.data();
    binds[i].buffer_length = static_cast<unsigned long>(cells[i].buffer.size());
    binds[i].length = &cells[i].length;
    binds[i].is_null = &cells[i].isNull;
    binds[i].error = &cells[i].truncated;
  }
  if (mysql_stmt_bind_result(stmt, binds.data()) != 0) throw errorOf(stmt);

  for (;;) {
    const int rc = mysql_stmt_fetch(stmt);
    if (rc == MYSQL_NO_DATA) break;
    if (rc == 1) throw errorOf(stmt, true);
    auto& out = result->rows.emplace_back(width);
    for (unsigned int i = 0; i < width; ++i) {
      if (cells[i].isNull) continue;
      if (cells[i].length <= binds[i].buffer_length) {
        out[i] = QByteArray(cells[i].buffer.data(), static_cast<qsizetype>(cells[i].length));
        continue;
      }
      // Longer than the buffer: fetch this column again in full.
      QByteArray full(static_cast<qsizetype>(cells[i].length), '\0');
      unsigned long length = 0;
      my_bool isNull = 0, truncated = 0;
      MYSQL_BIND again{};
      again.buffer_type = MYSQL_TYPE_STRING;
      again.buffer = full.data();
      again.buffer_length = static_cast<unsigned long>(full.size());
      again.length = &length;
      again.is_null = &isNull;
      again.error = &truncated;
      if (mysql_stmt_fetch_column(stmt, &again, i, 0) != 0) throw errorOf(stmt, true);
      full.truncate(static_cast<qsizetype>(std::min<unsigned long>(length, again.buffer_length)));
      out[i] = std::move(full);
    }
  }
  return 0;
}

// True when the server ended the session since its last answer: between two requests it only
// ever speaks to close the connection, with or without a last error (shutdown, idle timeout,
// killed). Seen before sending, a statement goes to a new session instead of a dead one.
bool sessionEnded(MYSQL* handle) {
  pollfd p{};
  p.fd = static_cast<int>(mysql_get_socket(handle));
  p.events = POLLIN | POLLRDHUP;
  return p.fd < 0 || ::poll(&p, 1, 0) != 0;
}

// Prepares, runs and closes the statement (closed on every path).
quint64 runPrepared(MYSQL* handle, const QString& sql, const std::vector<MysqlParam>& params,
                    MysqlResultSet* result) {
  const StmtPtr stmt = prepareStatement(handle, sql);
  return runStatement(stmt.get(), sql, params, result);
}

}  // namespace

void MysqlConnection::HandleCloser::operator()(st_mysql* handle) const { mysql_close(handle); }
void MysqlConnection::StmtCloser::operator()(st_mysql_stmt* stmt) const { mysql_stmt_close(stmt); }

MysqlConnection::MysqlConnection() { initMysqlLibrary(); }

MysqlConnection::~MysqlConnection() {
  {
    std::lock_guard lock(m_queriesMutex);
    for (MysqlQuery* query : m_queries) query->detach();
    m_queries.clear();
  }
  dropHandle();
}

void MysqlConnection::setSettings(const MysqlSettings& settings) {
  m_settings = settings;
  m_configured = true;
}

void MysqlConnection::open() {
  if (m_handle) return;
  m_configured = true;
  const unsigned int port = portNumber(m_settings.port);
  std::unique_ptr<st_mysql, HandleCloser> handle(mysql_init(nullptr));
  if (!handle) throw MysqlError(CR_OUT_OF_MEMORY, QStringLiteral("Sem memória para a conexão MySQL"));
  // Options take effect only when set before connecting.
  unsigned int connectTimeout = m_settings.connectTimeout, readTimeout = m_settings.readTimeout,
               writeTimeout = m_settings.writeTimeout, localInfile = 0;
  my_bool reconnect = 0;  // we reconnect ourselves, and only where repeating is safe
  mysql_options(handle.get(), MYSQL_OPT_CONNECT_TIMEOUT, &connectTimeout);
  mysql_options(handle.get(), MYSQL_OPT_READ_TIMEOUT, &readTimeout);
  mysql_options(handle.get(), MYSQL_OPT_WRITE_TIMEOUT, &writeTimeout);
  mysql_options(handle.get(), MYSQL_OPT_RECONNECT, &reconnect);
  mysql_options(handle.get(), MYSQL_OPT_LOCAL_INFILE, &localInfile);  // the server may not read our files
  mysql_options(handle.get(), MYSQL_SET_CHARSET_NAME, "utf8mb4");
  mysql_optionsv(handle.get(), MARIADB_OPT_IO_WAIT, &waitOnServer);
  // A server asking for any other login plugin is refused before the login is sent; the two
  // plugins that send the password itself are our guarded ones (login_plugins.h).
  mysql_optionsv(handle.get(), MARIADB_OPT_RESTRICTED_AUTH, kAllowedLoginPlugins);
  const unsigned int serverPort = port ? port : MYSQL_PORT;
  const QString certificate = checkServerCertificate(handle.get(), serverPort);
  const QByteArray server = m_settings.server.toUtf8(), user = m_settings.username.toUtf8(),
                   password = m_settings.password.toUtf8(), database = m_settings.database.toUtf8();
  // No CLIENT_MULTI_STATEMENTS: one text is always one statement.
  // A login that would send the password without TLS is refused by the guards registered at start
  // (login_plugins.h), with their own message.
  if (!mysql_real_connect(handle.get(), orNull(server), orNull(user), orNull(password), orNull(database),
                          serverPort, nullptr, 0)) {
    throwIfStopRequested();
    if (mysql_errno(handle.get()) == CR_PLUGIN_NOT_ALLOWED)
      throw MysqlError(CR_PLUGIN_NOT_ALLOWED,
                       loginPluginNotAllowedMessage(refusedPlugin(
                           QString::fromUtf8(mysql_error(handle.get())), serverPort, certificate)));
    throw errorOf(handle.get());
  }
  // On the local socket: only the scrambled proof of the password can have gone out by now.
  if (m_settings.requireTls && !mysql_get_ssl_cipher(handle.get()))
    throw MysqlError(CR_SSL_CONNECTION_ERROR, kTlsRequiredRefusal);
  m_handle = std::move(handle);
  m_certificate = certificate;
}

QString MysqlConnection::refusedPlugin(const QString& clientMessage, unsigned int port,
                                       const QString& certificate) const {
  if (!onLocalSocket(m_settings.server)) {
    const QString asked = readRequestedLoginPlugin(m_settings.server, port, m_settings.username, certificate,
                                                   m_settings.connectTimeout);
    if (!asked.isEmpty()) return asked;
  }
  return pluginNamedByRefusal(clientMessage);
}

QString MysqlConnection::presentedCertificate(const MysqlSettings& settings) {
  if (onLocalSocket(settings.server)) return {};
  const unsigned int port = portNumber(settings.port);
  const std::optional<QByteArray> der =
      readServerCertificate(settings.server, port ? port : MYSQL_PORT, settings.connectTimeout);
  return der ? certificateFingerprint(*der) : QString();
}

QString MysqlConnection::checkServerCertificate(st_mysql* handle, unsigned int port) {
  const QString& host = m_settings.server;
  if (onLocalSocket(host)) {
    // No other machine can stand in for the local socket; TLS there only where it is required.
    if (m_settings.requireTls) mysql_ssl_set(handle, nullptr, nullptr, nullptr, nullptr, nullptr);
    return {};
  }
  const std::optional<QByteArray> der = readServerCertificate(host, port, m_settings.connectTimeout);
  const QString& trusted = m_settings.trustedCertificate;
  if (!der) {
    // A server that had TLS and no longer has it is what a machine in its place would look like.
    if (!trusted.isEmpty()) throw CertificateChangedError(trusted, QString());
    if (m_settings.requireTls) throw MysqlError(CR_SSL_CONNECTION_ERROR, kTlsRequiredRefusal);
    return {};
  }
  const QString presented = certificateFingerprint(*der);
  if (!trusted.isEmpty() && presented.compare(trusted, Qt::CaseInsensitive) != 0)
    throw CertificateChangedError(trusted, presented);
  // TLS options only for a session that will use TLS: once asked for, the client library takes
  // the link for encrypted even where the server did not offer it. A store has no certificate
  // authority of its own and most platform servers use self-signed certificates, so the
  // certificate is trusted on first use and compared by its fingerprint afterwards. The session
  // itself must show the same certificate, and TLS, before the client library sends the login; it
  // checks certificates by SHA-1 only, which here names the one just read.
  mysql_ssl_set(handle, nullptr, nullptr, nullptr, nullptr, nullptr);
  my_bool enforce = 1;
  mysql_options(handle, MYSQL_OPT_SSL_ENFORCE, &enforce);
  const QByteArray sha1 = certificateSha1Hex(*der);
  mysql_optionsv(handle, MARIADB_OPT_TLS_PEER_FP, sha1.constData());
  return presented;
}

void MysqlConnection::close() {
  {
    std::lock_guard lock(m_queriesMutex);
    for (MysqlQuery* query : m_queries) query->close();
  }
  dropHandle();
}

void MysqlConnection::dropHandle() {
  m_kept.clear();
  m_handle.reset();
  m_certificate.clear();
}

st_mysql* MysqlConnection::ensureOpen() {
  if (m_handle && sessionEnded(m_handle.get())) {
    dropHandle();
    throw MysqlError(CR_SERVER_GONE_ERROR, QStringLiteral("O servidor encerrou a sessão"));
  }
  if (!m_handle) {
    if (!m_configured) throw Error(QStringLiteral("A conexão com o banco de dados remoto não está aberta"));
    open();
  }
  return m_handle.get();
}

template <class Op>
auto MysqlConnection::withRecovery(Op&& op) -> decltype(op(static_cast<st_mysql*>(nullptr))) {
  bool repeated = false;  // the operation itself is sent again once at most
  for (int attempt = 0;; ++attempt) {
    st_mysql* handle = nullptr;
    try {
      handle = ensureOpen();
    } catch (const MysqlError& e) {
      // Nothing was sent: connecting again is safe.
      if (!e.connectionLost() || !m_recovery || attempt >= kRecoveryAttempts) throw;
      if (m_recovery(e) != RecoveryAction::Retry) throw;
      if (attempt > 0 && !sleepUnlessStopped(kRecoveryPause)) throw StoppedError();
      continue;
    }
    try {
      return op(handle);
    } catch (const MysqlError& e) {
      if (!e.connectionLost()) throw;
      // The session is gone: the next operation connects again, also without recovery.
      dropHandle();
      throwIfStopRequested();
      // A statement that may still be running is not sent again: it could run twice, and a slow
      // one would only add to the server's load.
      if (!m_recovery || repeated || e.mayStillBeRunning() || attempt >= kRecoveryAttempts) throw;
      if (m_recovery(e) != RecoveryAction::Retry) throw;
      repeated = true;
    }
  }
}

quint64 MysqlConnection::execute(const QString& sql) {
  return withRecovery([&](MYSQL* handle) { return runText(handle, sql, nullptr); });
}

quint64 MysqlConnection::execute(const QString& sql, const std::vector<MysqlParam>& params) {
  return withRecovery([&](MYSQL* handle) { return runPrepared(handle, sql, params, nullptr); });
}

MysqlResultSet MysqlConnection::select(const QString& sql) {
  return withRecovery([&](MYSQL* handle) {
    MysqlResultSet result;
    runText(handle, sql, &result);
    return result;
  });
}

MysqlResultSet MysqlConnection::select(const QString& sql, const std::vector<MysqlParam>& params) {
  return withRecovery([&](MYSQL* handle) {
    MysqlResultSet result;
    runPrepared(handle, sql, params, &result);
    return result;
  });
}

MysqlResultSet MysqlConnection::selectKept(const QString& sql, const std::vector<MysqlParam>& params) {
  return withRecovery([&](MYSQL* handle) {
    auto kept = m_kept.find(sql);
    if (kept == m_kept.end())
      kept = m_kept
                 .emplace(sql,
                          std::unique_ptr<st_mysql_stmt, StmtCloser>(prepareStatement(handle, sql).release()))
                 .first;
    MYSQL_STMT* stmt = kept->second.get();
    MysqlResultSet result;
    try {
      runStatement(stmt, sql, params, &result);
    } catch (...) {
      // Whatever state it was left in, the next use starts from a fresh statement.
      m_kept.erase(kept);
      throw;
    }
    mysql_stmt_free_result(stmt);  // the rows are copied; the next execute starts clean
    return result;
  });
}

std::unique_ptr<MysqlQuery> MysqlConnection::openQuery(const QString& sql) {
  auto query = std::make_unique<MysqlQuery>(*this, sql);
  query->open();
  return query;
}

std::unique_ptr<MysqlQuery> MysqlConnection::openQuery(const QString& sql, std::vector<MysqlParam> params) {
  auto query = std::make_unique<MysqlQuery>(*this, sql, std::move(params));
  query->open();
  return query;
}

bool MysqlConnection::sessionInClear() const {
  return m_handle && !onLocalSocket(m_settings.server) && !mysql_get_ssl_cipher(m_handle.get());
}

QString serverWithoutTlsNotice() {
  return QStringLiteral(
      "O servidor não oferece TLS: a conexão com o banco de dados não é criptografada. Ative o TLS "
      "no servidor MySQL para proteger a senha e os pedidos; a primeira conexão com TLS passa a "
      "exigi-lo.");
}

unsigned long MysqlConnection::sessionId() const { return m_handle ? mysql_thread_id(m_handle.get()) : 0; }

void MysqlConnection::registerQuery(MysqlQuery* query) {
  std::lock_guard lock(m_queriesMutex);
  m_queries.insert(query);
}

void MysqlConnection::unregisterQuery(MysqlQuery* query) {
  std::lock_guard lock(m_queriesMutex);
  m_queries.erase(query);
}

}  // namespace impresso
