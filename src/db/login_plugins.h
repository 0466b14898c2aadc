#pragma once
// The login plugins the client may use. Only what never puts the password on the wire in clear is
// allowed on any connection (native password, caching SHA-2's fast path, ed25519); the plugins
// that can answer with the password itself ("mysql_clear_password", "dialog", and caching SHA-2
// when the server asks for full authentication) are replaced by our own, which send it only on an
// encrypted connection or the local socket. A server that asks for any other plugin is refused by
// the client library before anything of the login leaves.
#include <QString>

namespace impresso {

// For MARIADB_OPT_RESTRICTED_AUTH, set on every connection.
inline constexpr const char kAllowedLoginPlugins[] =
    "mysql_native_password,caching_sha2_password,client_ed25519,mysql_clear_password,dialog";

// Registers the guarded plugins with the client library; once per process, after the library was
// initialised and before the first connection.
void registerLoginPluginGuards();

// The refusal of caching SHA-2's full authentication without TLS, saying what to do.
QString cachingSha2WithoutTlsMessage();

// The refusal of a plugin outside the allowed list, naming it (empty: not known).
QString loginPluginNotAllowedMessage(const QString& plugin);
// The plugin named by the client library's own refusal (CR_PLUGIN_NOT_ALLOWED), when it names one
// that is plausible: after a switch of plugin the library names the wrong one.
QString pluginNamedByRefusal(const QString& clientMessage);

}  // namespace impresso
