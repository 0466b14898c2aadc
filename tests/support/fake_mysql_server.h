#pragma once
// A stand-in for a MySQL server on a loopback port, for what the private MariaDB cannot be made to
// do: it plays one scripted conversation with one client and keeps every byte the client sent.
#include <QByteArray>
#include <thread>

namespace testsupport {

class FakeMysqlServer {
 public:
  enum class Script {
    // Greets without TLS, then answers the login with a switch to the clear-text login
    // ("mysql_clear_password") and accepts whatever comes.
    AskClearTextPassword,
    // Accepts the login, then answers the first command with the error given and closes, as a
    // server ending the session does (1053 shutdown, MySQL's 4031 idle disconnect).
    EndSessionOnFirstCommand,
  };

  explicit FakeMysqlServer(Script script, quint16 errorCode = 0);
  ~FakeMysqlServer();
  FakeMysqlServer(const FakeMysqlServer&) = delete;
  FakeMysqlServer& operator=(const FakeMysqlServer&) = delete;

  int port() const { return m_port; }
  // Waits for the conversation to end (the client closed, or 10 s went by) and returns what the
  // client sent.
  QByteArray received();

 private:
  void serve();

  Script m_script;
  quint16 m_errorCode;
  int m_listener = -1;
  int m_port = 0;
  QByteArray m_received;
  std::thread m_thread;
};

}  // namespace testsupport
