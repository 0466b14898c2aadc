#include "db/cleartext_login_guard.h"

#include <errmsg.h>
#include <mysql.h>
#include <mysql/plugin_auth.h>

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

const char kRefused[] =
    "O servidor pediu a senha em texto aberto numa conexão sem criptografia (TLS); a senha não foi enviada";

int authenticate(MYSQL_PLUGIN_VIO* vio, MYSQL* mysql) {
  // TLS is set up before the login: a session without a cipher now never gets one.
  if (!mysql_get_ssl_cipher(mysql)) {
    // The plugin interface's way to give its own error.
    mysql->net.last_errno = CR_AUTH_PLUGIN_ERR;
    std::strncpy(mysql->net.last_error, kRefused, sizeof mysql->net.last_error - 1);
    mysql->net.last_error[sizeof mysql->net.last_error - 1] = '\0';
    std::strncpy(mysql->net.sqlstate, "28000", sizeof mysql->net.sqlstate);
    return CR_ERROR;
  }
  const char* password = mysql->passwd ? mysql->passwd : "";
  // The password with its terminating NUL, as the server expects it.
  if (vio->write_packet(vio, reinterpret_cast<const unsigned char*>(password),
                        static_cast<int>(std::strlen(password) + 1)))
    return CR_ERROR;
  return CR_OK;
}

AuthenticationPlugin guardPlugin = {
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
    authenticate,
};

}  // namespace

void registerCleartextLoginGuard() {
  // Registered before anything loads the library's own plugin of that name (a loadable module),
  // which is then never loaded.
  MYSQL* scratch = mysql_init(nullptr);
  const bool registered = mysql_client_register_plugin(
                              scratch, reinterpret_cast<st_mysql_client_plugin*>(&guardPlugin)) != nullptr;
  mysql_close(scratch);
  if (!registered) throw Error(QStringLiteral("Não foi possível proteger o login em texto aberto do MySQL"));
}

}  // namespace impresso
