#pragma once
// The clear-text login ("mysql_clear_password": the server asks for the password itself) goes
// only over an encrypted connection. The client library's own plugin sends the password to any
// server that asks; ours takes its place and refuses on a connection without TLS.

namespace impresso {

// Registers the guarded plugin with the client library; once per process, after the library was
// initialised and before the first connection.
void registerCleartextLoginGuard();

}  // namespace impresso
