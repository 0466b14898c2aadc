#include "support/fake_mysql_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace testsupport {

namespace {

// Capabilities of the greeting: 4.1 protocol and login plugins, no TLS.
constexpr quint32 kCapabilities = 0x00000001 /* long password */ | 0x00000008 /* with database */ |
                                  0x00000200 /* protocol 4.1 */ | 0x00002000 /* transactions */ |
                                  0x00008000 /* secure connection */ | 0x00080000 /* plugin auth */;

QByteArray packet(quint8 sequence, const QByteArray& payload) {
  QByteArray out;
  const auto size = quint32(payload.size());
  out.append(char(size & 0xff)).append(char((size >> 8) & 0xff)).append(char((size >> 16) & 0xff));
  out.append(char(sequence));
  return out + payload;
}

QByteArray greeting() {
  QByteArray p;
  p.append(char(10));                           // protocol version
  p.append("5.7.99-fake").append('\0');         // server version
  p.append(QByteArray("\x07\x00\x00\x00", 4));  // connection id
  p.append("abcdefgh").append('\0');            // scramble, part 1, and filler
  p.append(char(kCapabilities & 0xff)).append(char((kCapabilities >> 8) & 0xff));
  p.append(char(45));                   // utf8mb4
  p.append(QByteArray("\x02\x00", 2));  // status: autocommit
  p.append(char((kCapabilities >> 16) & 0xff)).append(char((kCapabilities >> 24) & 0xff));
  p.append(char(21));                     // scramble length
  p.append(QByteArray(10, '\0'));         // reserved
  p.append("ijklmnopqrst").append('\0');  // scramble, part 2
  p.append("mysql_native_password").append('\0');
  return p;
}

const QByteArray kOk("\x00\x00\x00\x02\x00\x00\x00", 7);

// Reads one whole packet from the client into `all`; false when it closed or went quiet.
bool readPacket(int fd, QByteArray& all) {
  QByteArray header;
  auto readSome = [&](QByteArray& into, qsizetype wanted) {
    while (into.size() < wanted) {
      pollfd p{fd, POLLIN, 0};
      if (::poll(&p, 1, 10000) != 1) return false;
      char buffer[4096];
      const ssize_t n = ::read(fd, buffer, size_t(std::min<qsizetype>(wanted - into.size(), sizeof buffer)));
      if (n <= 0) return false;
      into.append(buffer, qsizetype(n));
      all.append(buffer, qsizetype(n));
    }
    return true;
  };
  if (!readSome(header, 4)) return false;
  const qsizetype size = quint8(header[0]) | (quint8(header[1]) << 8) | (quint8(header[2]) << 16);
  QByteArray payload;
  return readSome(payload, size);
}

void send(int fd, const QByteArray& bytes) {
  if (::write(fd, bytes.constData(), size_t(bytes.size())) != bytes.size()) return;
}

}  // namespace

FakeMysqlServer::FakeMysqlServer(Script script, quint16 errorCode)
    : m_script(script), m_errorCode(errorCode) {
  if (script == Script::AskClearTextPassword) m_plugin = "mysql_clear_password";
  start();
}

FakeMysqlServer::FakeMysqlServer(const QByteArray& plugin, const QByteArray& pluginData)
    : m_script(Script::AskLoginPlugin), m_plugin(plugin), m_pluginData(pluginData) {
  start();
}

void FakeMysqlServer::start() {
  m_listener = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  if (::bind(m_listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(m_listener, 1) != 0 ||
      ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
    throw std::runtime_error("fake MySQL server: no loopback port");
  m_port = ntohs(addr.sin_port);
  m_thread = std::thread([this] { serve(); });
}

FakeMysqlServer::~FakeMysqlServer() {
  if (m_thread.joinable()) m_thread.join();
  ::close(m_listener);
}

QByteArray FakeMysqlServer::received() {
  if (m_thread.joinable()) m_thread.join();
  return m_received;
}

void FakeMysqlServer::serve() {
  // Ten seconds for the client to come; after a look or a conversation, one more for it to come back.
  int waitMs = 10000;
  for (;;) {
    pollfd p{m_listener, POLLIN, 0};
    if (::poll(&p, 1, waitMs) != 1) return;
    const int fd = ::accept(m_listener, nullptr, nullptr);
    if (fd < 0) return;
    send(fd, packet(0, greeting()));
    QByteArray login;
    const bool answered = readPacket(fd, login);
    m_received.append(login);
    // A look at the server: the greeting read, then nothing or a login without user name (its
    // name sits after the header and 32 bytes of flags).
    if (!answered || (login.size() > 36 && login[36] == '\0')) {
      if (answered) send(fd, packet(2, QByteArray("\xff\x15\x04#28000Access denied for user ''")));
      ::close(fd);
      waitMs = 1000;
      continue;
    }
    play(fd);
    if (m_script == Script::EndSessionOnFirstCommand) return;
    waitMs = 1000;
  }
}

void FakeMysqlServer::play(int fd) {
  switch (m_script) {
    case Script::AskClearTextPassword:
    case Script::AskLoginPlugin:
      send(fd, packet(2, QByteArray("\xfe") + m_plugin + '\0' + m_pluginData));
      if (readPacket(fd, m_received)) send(fd, packet(4, kOk));
      break;
    case Script::EndSessionOnFirstCommand:
      send(fd, packet(2, kOk));
      if (readPacket(fd, m_received)) {
        QByteArray error("\xff");
        error.append(char(m_errorCode & 0xff)).append(char(m_errorCode >> 8));
        send(fd, packet(1, error + "#HY000" + "The session was ended by the server"));
      }
      ::close(fd);
      return;
  }
  // Whatever else the client sends, until it closes.
  while (readPacket(fd, m_received)) {
  }
  ::close(fd);
}

}  // namespace testsupport
