#pragma once
// A stand-in for a MySQL server on a loopback port, for what the private MariaDB cannot be made to
// do: it plays one scripted conversation with one client and keeps every byte the client sent. A
// client that only has a look (reads the greeting and closes, or logs in without a user name) is
// refused, and the conversation is played with the next one; a login script is played again for a client
// that comes back within a second.
#include <QByteArray>
#include <QString>
#include <thread>

struct ssl_ctx_st;

namespace testsupport {

class FakeMysqlServer {
 public:
  enum class Script {
    // Greets (offering TLS when given a certificate), then answers the login with a switch to
    // the clear-text login ("mysql_clear_password") and accepts whatever comes.
    AskClearTextPassword,
    // The same with the login plugin given to the constructor and the data that goes with it.
    AskLoginPlugin,
    // Accepts the login, then answers the first command with the error given and closes, as a
    // server ending the session does (1053 shutdown, MySQL's 4031 idle disconnect).
    EndSessionOnFirstCommand,
  };

  explicit FakeMysqlServer(Script script, quint16 errorCode = 0);
  // A certificate and its key (PEM files) make the server offer TLS.
  struct Tls {
    QString certificateFile;
    QString keyFile;
  };
  // Script::AskLoginPlugin: switches the login to plugin, sending pluginData with the switch.
  FakeMysqlServer(const QByteArray& plugin, const QByteArray& pluginData, const Tls& tls = {});
  ~FakeMysqlServer();
  FakeMysqlServer(const FakeMysqlServer&) = delete;
  FakeMysqlServer& operator=(const FakeMysqlServer&) = delete;

  int port() const { return m_port; }
  // Waits for the conversations to end (the client closed and did not come back, or 10 s went by
  // without one) and returns what the clients sent.
  QByteArray received();

 private:
  struct Peer;
  void start();
  void serve();
  void play(Peer& peer);

  Script m_script;
  quint16 m_errorCode = 0;
  QByteArray m_plugin;
  QByteArray m_pluginData;
  ssl_ctx_st* m_tls = nullptr;
  int m_listener = -1;
  int m_port = 0;
  QByteArray m_received;
  std::thread m_thread;
};

}  // namespace testsupport
