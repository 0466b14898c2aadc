#include "support/fake_mysql_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace testsupport {

namespace {

constexpr quint32 kClientSsl = 0x00000800;
// Capabilities of the greeting: 4.1 protocol and login plugins; TLS only when asked.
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

QByteArray greeting(bool tls) {
  const quint32 capabilities = kCapabilities | (tls ? kClientSsl : 0);
  QByteArray p;
  p.append(char(10));                           // protocol version
  p.append("5.7.99-fake").append('\0');         // server version
  p.append(QByteArray("\x07\x00\x00\x00", 4));  // connection id
  p.append("abcdefgh").append('\0');            // scramble, part 1, and filler
  p.append(char(capabilities & 0xff)).append(char((capabilities >> 8) & 0xff));
  p.append(char(45));                   // utf8mb4
  p.append(QByteArray("\x02\x00", 2));  // status: autocommit
  p.append(char((capabilities >> 16) & 0xff)).append(char((capabilities >> 24) & 0xff));
  p.append(char(21));                     // scramble length
  p.append(QByteArray(10, '\0'));         // reserved
  p.append("ijklmnopqrst").append('\0');  // scramble, part 2
  p.append("mysql_native_password").append('\0');
  return p;
}

const QByteArray kOk("\x00\x00\x00\x02\x00\x00\x00", 7);

}  // namespace

// One client: its socket, with TLS once it asked for it, and the sequence number of its last packet.
struct FakeMysqlServer::Peer {
  int fd = -1;
  SSL* ssl = nullptr;
  quint8 sequence = 0;
  ~Peer() {
    if (ssl) SSL_free(ssl);
    ::close(fd);
  }

  // Reads one whole packet from the client into `all`, and into `inClear` what came without TLS
  // (`payload`: its payload alone); false when it closed or went quiet.
  bool readPacket(QByteArray& all, QByteArray& inClear, QByteArray* payload = nullptr) {
    QByteArray header, body;
    auto readSome = [&](QByteArray& into, qsizetype wanted) {
      while (into.size() < wanted) {
        pollfd p{fd, POLLIN, 0};
        if (!(ssl && SSL_pending(ssl) > 0) && ::poll(&p, 1, 10000) != 1) return false;
        char buffer[4096];
        const int chunk = int(std::min<qsizetype>(wanted - into.size(), sizeof buffer));
        const int n = ssl ? SSL_read(ssl, buffer, chunk) : int(::read(fd, buffer, size_t(chunk)));
        if (n <= 0) return false;
        into.append(buffer, n);
        all.append(buffer, n);
        if (!ssl) inClear.append(buffer, n);
      }
      return true;
    };
    if (!readSome(header, 4)) return false;
    sequence = quint8(header[3]);
    const qsizetype size = quint8(header[0]) | (quint8(header[1]) << 8) | (quint8(header[2]) << 16);
    if (!readSome(body, size)) return false;
    if (payload) *payload = body;
    return true;
  }

  // The next packet of the server's answer to the client's last one.
  void reply(const QByteArray& payload) {
    const QByteArray bytes = packet(++sequence, payload);
    if (ssl)
      SSL_write(ssl, bytes.constData(), int(bytes.size()));
    else if (::write(fd, bytes.constData(), size_t(bytes.size())) != bytes.size())
      return;
  }
};

FakeMysqlServer::FakeMysqlServer(Script script, quint16 errorCode)
    : m_script(script), m_errorCode(errorCode) {
  if (script == Script::AskClearTextPassword) m_plugin = "mysql_clear_password";
  start();
}

FakeMysqlServer::FakeMysqlServer(const QByteArray& plugin, const QByteArray& pluginData, const Tls& tls,
                                 bool fullAuthentication)
    : m_script(Script::AskLoginPlugin),
      m_plugin(plugin),
      m_pluginData(pluginData),
      m_tlsOffer(tls.offer),
      m_fullAuthentication(fullAuthentication) {
  if (!tls.certificateFile.isEmpty()) {
    m_tls = SSL_CTX_new(TLS_server_method());
    if (!m_tls ||
        SSL_CTX_use_certificate_file(m_tls, tls.certificateFile.toLocal8Bit().constData(),
                                     SSL_FILETYPE_PEM) != 1 ||
        SSL_CTX_use_PrivateKey_file(m_tls, tls.keyFile.toLocal8Bit().constData(), SSL_FILETYPE_PEM) != 1)
      throw std::runtime_error("fake MySQL server: no TLS certificate");
  }
  start();
}

FakeMysqlServer::FakeMysqlServer(const QByteArray& plugin, const QByteArray& pluginData)
    : FakeMysqlServer(plugin, pluginData, Tls{}) {}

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
  if (m_tls) SSL_CTX_free(m_tls);
}

QByteArray FakeMysqlServer::received() {
  if (m_thread.joinable()) m_thread.join();
  return m_received;
}

void FakeMysqlServer::serve() {
  // Ten seconds for the client to come; after a look or a conversation, one more for it to come back.
  int waitMs = 10000;
  for (int connection = 0;; ++connection) {
    pollfd p{m_listener, POLLIN, 0};
    if (::poll(&p, 1, waitMs) != 1) return;
    waitMs = 1000;
    Peer peer;
    peer.fd = ::accept(m_listener, nullptr, nullptr);
    if (peer.fd < 0) return;
    const bool offersTls = m_tls && (m_tlsOffer == TlsOffer::Always ||
                                     (m_tlsOffer == TlsOffer::FirstConnectionOnly) == (connection == 0));
    const QByteArray hello = packet(0, greeting(offersTls));
    if (::write(peer.fd, hello.constData(), size_t(hello.size())) != hello.size()) continue;
    QByteArray login;
    bool answered = peer.readPacket(m_received, m_receivedInClear, &login);
    // A request for TLS: the flags alone, with TLS among them.
    if (answered && offersTls && login.size() == 32 && (quint8(login[1]) & (kClientSsl >> 8))) {
      peer.ssl = SSL_new(m_tls);
      SSL_set_fd(peer.ssl, peer.fd);
      if (SSL_accept(peer.ssl) != 1) continue;
      answered = peer.readPacket(m_received, m_receivedInClear, &login);
    }
    // A look at the server: the greeting read, then nothing or a login without user name (its
    // name follows 32 bytes of flags).
    if (!answered || (login.size() > 32 && login[32] == '\0')) {
      if (answered) peer.reply(QByteArray("\xff\x15\x04#28000Access denied for user ''"));
      continue;
    }
    play(peer);
    if (m_script == Script::EndSessionOnFirstCommand) return;
  }
}

void FakeMysqlServer::play(Peer& peer) {
  switch (m_script) {
    case Script::AskClearTextPassword:
    case Script::AskLoginPlugin:
      peer.reply(QByteArray("\xfe") + m_plugin + '\0' + m_pluginData);
      if (!peer.readPacket(m_received, m_receivedInClear)) break;
      if (m_plugin == "caching_sha2_password") {
        // The proof came; the password itself is asked for when the server has no cached entry.
        peer.reply(m_fullAuthentication ? QByteArray("\x01\x04") : QByteArray("\x01\x03"));
        if (m_fullAuthentication && !peer.readPacket(m_received, m_receivedInClear)) break;
      }
      peer.reply(kOk);
      break;
    case Script::EndSessionOnFirstCommand:
      peer.reply(kOk);
      if (peer.readPacket(m_received, m_receivedInClear)) {
        QByteArray error("\xff");
        error.append(char(m_errorCode & 0xff)).append(char(m_errorCode >> 8));
        peer.reply(error + "#HY000" + "The session was ended by the server");
      }
      return;
  }
  // Whatever else the client sends, until it closes.
  while (peer.readPacket(m_received, m_receivedInClear)) {
  }
}

}  // namespace testsupport
