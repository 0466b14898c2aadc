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
  // Which connections TLS is offered on: the first one is the client's look at the certificate
  // before its login; a server that offers it to the look alone is a machine on the way stripping
  // it from the login.
  enum class TlsOffer { Always, FirstConnectionOnly, AfterFirstConnection };
  // A certificate and its key (PEM files) make the server offer TLS.
  struct Tls {
    QString certificateFile;
    QString keyFile;
    TlsOffer offer = TlsOffer::Always;
  };
  // Script::AskLoginPlugin: switches the login to plugin, sending pluginData with the switch. For
  // "caching_sha2_password" the server then answers the password's proof with "perform full
  // authentication" (the password itself) when fullAuthentication, with success otherwise.
  FakeMysqlServer(const QByteArray& plugin, const QByteArray& pluginData, const Tls& tls,
                  bool fullAuthentication = false);
  FakeMysqlServer(const QByteArray& plugin, const QByteArray& pluginData);
  ~FakeMysqlServer();
  FakeMysqlServer(const FakeMysqlServer&) = delete;
  FakeMysqlServer& operator=(const FakeMysqlServer&) = delete;

  int port() const { return m_port; }
  // Waits for the conversations to end (the client closed and did not come back, or 10 s went by
  // without one) and returns what the clients sent.
  QByteArray received();
  // The part of it that came without TLS, as a listener on the network sees it (after received()).
  const QByteArray& receivedInClear() const { return m_receivedInClear; }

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
  TlsOffer m_tlsOffer = TlsOffer::Always;
  bool m_fullAuthentication = false;
  int m_listener = -1;
  int m_port = 0;
  QByteArray m_received;
  QByteArray m_receivedInClear;
  std::thread m_thread;
};

}  // namespace testsupport
