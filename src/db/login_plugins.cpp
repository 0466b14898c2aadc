#include "db/login_plugins.h"

#include <errmsg.h>
#include <mysql.h>
#include <mysql/plugin_auth.h>

#include <QCryptographicHash>
#include <QRegularExpression>
#include <QStringList>
#include <cstring>

#include "common/error.h"

namespace impresso {

namespace {

// The client library's authentication plugin, as <mysql/client_plugin.h> declares it (that header
// cannot be included here: it needs a header Debian's package does not ship).
struct AuthenticationPlugin {
  int type;
  unsigned int interfaceVersion;
  const char* name;
  const char* author;
  const char* description;
  unsigned int version[3];
  const char* license;
  void* mysqlApi;
  int (*init)(char*, size_t, int, va_list);
  int (*deinit)();
  int (*options)(const char* option, const void*);
  int (*authenticateUser)(MYSQL_PLUGIN_VIO* vio, MYSQL* mysql);
};
constexpr int kAuthenticationPluginType = 2;                      // MYSQL_CLIENT_AUTHENTICATION_PLUGIN
constexpr unsigned int kAuthenticationInterfaceVersion = 0x0100;  // ..._INTERFACE_VERSION

// The plugin interface's way to give its own error.
int refuse(MYSQL* mysql, const QString& message) {
  const QByteArray text = message.toUtf8();
  mysql->net.last_errno = CR_AUTH_PLUGIN_ERR;
  std::strncpy(mysql->net.last_error, text.constData(), sizeof mysql->net.last_error - 1);
  mysql->net.last_error[sizeof mysql->net.last_error - 1] = '\0';
  std::strncpy(mysql->net.sqlstate, "28000", sizeof mysql->net.sqlstate);
  return CR_ERROR;
}

int refuseWithoutTls(MYSQL* mysql, const char* plugin) {
  return refuse(mysql,
                QStringLiteral("O servidor pediu a senha em texto aberto (login \"%1\") numa conexão sem "
                               "criptografia (TLS); a senha não foi enviada. Ative o TLS no servidor MySQL e tente de "
                               "novo.")
                    .arg(QLatin1String(plugin)));
}

// The password with its terminating NUL, as the server expects it.
bool sendPassword(MYSQL_PLUGIN_VIO* vio, MYSQL* mysql) {
  const char* password = mysql->passwd ? mysql->passwd : "";
  return vio->write_packet(vio, reinterpret_cast<const unsigned char*>(password),
                           static_cast<int>(std::strlen(password) + 1)) == 0;
}

// TLS is set up before the login: a session without a cipher now never gets one.
bool encrypted(MYSQL* mysql) { return mysql_get_ssl_cipher(mysql) != nullptr; }

// The local socket never leaves the machine.
bool onLocalSocket(MYSQL_PLUGIN_VIO* vio) {
  MYSQL_PLUGIN_VIO_INFO info{};
  vio->info(vio, &info);
  return info.protocol == MYSQL_PLUGIN_VIO_INFO::MYSQL_VIO_SOCKET;
}

int clearPasswordLogin(MYSQL_PLUGIN_VIO* vio, MYSQL* mysql) {
  if (!encrypted(mysql)) return refuseWithoutTls(mysql, "mysql_clear_password");
  return sendPassword(vio, mysql) ? CR_OK : CR_ERROR;
}

// The server asks questions, each a type byte and a prompt: type 4 or 5 asks for the password, an
// odd type is the last question. A service has no one to answer anything else.
int dialogLogin(MYSQL_PLUGIN_VIO* vio, MYSQL* mysql) {
  if (!encrypted(mysql)) return refuseWithoutTls(mysql, "dialog");
  bool passwordSent = false;
  for (;;) {
    unsigned char* question = nullptr;
    const int length = vio->read_packet(vio, &question);
    if (length < 0) return CR_ERROR;
    if (length == 0 || question[0] == 254) return CR_OK_HANDSHAKE_COMPLETE;
    const int type = question[0];
    if ((type >> 1) != 2 || passwordSent)
      return refuse(mysql,
                    QStringLiteral("O servidor fez uma pergunta de login (\"dialog\") que o serviço não "
                                   "sabe responder"));
    if (!sendPassword(vio, mysql)) return CR_ERROR;
    passwordSent = true;
    if (type & 1) return CR_OK;
  }
}

// caching_sha2_password: the server's nonce (20 bytes, with a NUL after it), then either the
// password's proof (the fast path, answered 3) or, when the server has no cached entry for the
// user, the password itself (answered 4, "perform full authentication"), as MySQL's own client
// does. The library's plugin sends the password whenever TLS was merely asked for, even where the
// server never offered it, and over RSA with a key the unauthenticated server sends.
constexpr int kNonceLength = 20;
constexpr unsigned char kFastAuthSucceeded = 3;
constexpr unsigned char kFullAuthRequired = 4;

// XOR(SHA256(password), SHA256(SHA256(SHA256(password)) + nonce)).
QByteArray cachingSha2Proof(const QByteArray& password, const QByteArray& nonce) {
  const auto sha256 = [](const QByteArray& data) {
    return QCryptographicHash::hash(data, QCryptographicHash::Sha256);
  };
  const QByteArray first = sha256(password);
  QByteArray proof = sha256(sha256(first) + nonce);
  for (qsizetype i = 0; i < proof.size(); ++i) proof[i] = char(proof[i] ^ first[i]);
  return proof;
}

int cachingSha2Login(MYSQL_PLUGIN_VIO* vio, MYSQL* mysql) {
  unsigned char* nonce = nullptr;
  const int nonceLength = vio->read_packet(vio, &nonce);
  if (nonceLength < 0) return CR_ERROR;
  if (nonceLength < kNonceLength) return CR_SERVER_HANDSHAKE_ERR;
  const QByteArray password(mysql->passwd ? mysql->passwd : "");
  if (password.isEmpty()) return vio->write_packet(vio, nullptr, 0) == 0 ? CR_OK : CR_ERROR;
  const QByteArray proof =
      cachingSha2Proof(password, QByteArray(reinterpret_cast<const char*>(nonce), kNonceLength));
  if (vio->write_packet(vio, reinterpret_cast<const unsigned char*>(proof.constData()), int(proof.size())) != 0)
    return CR_ERROR;
  unsigned char* answer = nullptr;
  const int answerLength = vio->read_packet(vio, &answer);
  if (answerLength < 0) return CR_ERROR;
  if (answerLength == 1 && answer[0] == kFastAuthSucceeded) return CR_OK;
  if (answerLength >= 1 && answer[0] == 0) return CR_OK_HANDSHAKE_COMPLETE;  // logged in already
  if (answerLength != 1 || answer[0] != kFullAuthRequired)
    return refuse(mysql, QStringLiteral("O servidor respondeu o login \"caching_sha2_password\" de forma "
                                        "inesperada; a senha não foi enviada"));
  if (encrypted(mysql) || onLocalSocket(vio)) return sendPassword(vio, mysql) ? CR_OK : CR_ERROR;
  return refuse(mysql, cachingSha2WithoutTlsMessage());
}

AuthenticationPlugin clearPasswordGuard = {
    kAuthenticationPluginType,
    kAuthenticationInterfaceVersion,
    "mysql_clear_password",
    "Impresso",
    "Clear-text login, on encrypted connections only",
    {1, 0, 0},
    "GPL",
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    clearPasswordLogin,
};

AuthenticationPlugin dialogGuard = {
    kAuthenticationPluginType,
    kAuthenticationInterfaceVersion,
    "dialog",
    "Impresso",
    "Password question, on encrypted connections only",
    {1, 0, 0},
    "GPL",
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    dialogLogin,
};

AuthenticationPlugin cachingSha2Guard = {
    kAuthenticationPluginType,
    kAuthenticationInterfaceVersion,
    "caching_sha2_password",
    "Impresso",
    "Caching SHA-2 login, the password itself on encrypted connections only",
    {1, 0, 0},
    "GPL",
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    cachingSha2Login,
};

}  // namespace

QString cachingSha2WithoutTlsMessage() {
  return QStringLiteral(
      "O servidor pediu a senha completa (login \"caching_sha2_password\") numa conexão sem "
      "criptografia (TLS); a senha não foi enviada. Ative o TLS no servidor MySQL e tente de novo.");
}

void registerLoginPluginGuards() {
  // Registered before anything loads the library's own plugins of those names (loadable modules),
  // which are then never loaded.
  MYSQL* scratch = mysql_init(nullptr);
  bool registered = true;
  for (AuthenticationPlugin* plugin : {&clearPasswordGuard, &dialogGuard, &cachingSha2Guard})
    registered = registered && mysql_client_register_plugin(
                                   scratch, reinterpret_cast<st_mysql_client_plugin*>(plugin)) != nullptr;
  mysql_close(scratch);
  if (!registered) throw Error(QStringLiteral("Não foi possível proteger o login em texto aberto do MySQL"));
}

QString loginPluginNotAllowedMessage(const QString& plugin) {
  return QStringLiteral(
             "O servidor pediu o método de login \"%1\", que não é permitido: a senha não foi enviada")
      .arg(plugin.isEmpty() ? QStringLiteral("desconhecido") : plugin);
}

QString pluginNamedByRefusal(const QString& clientMessage) {
  // "Authentication plugin 'x' couldn't be found in restricted_auth plugin list."
  static const QRegularExpression quoted(QStringLiteral("'([A-Za-z0-9_]+)'"));
  const QString plugin = quoted.match(clientMessage).captured(1);
  const QStringList allowed = QString::fromLatin1(kAllowedLoginPlugins).split(QLatin1Char(','));
  return allowed.contains(plugin) ? QString() : plugin;
}

}  // namespace impresso
