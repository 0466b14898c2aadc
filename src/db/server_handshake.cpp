#include "db/server_handshake.h"

#include <errmsg.h>
#include <fcntl.h>
#include <netdb.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QCryptographicHash>
#include <cerrno>
#include <ctime>
#include <memory>

#include "common/stop_request.h"
#include "db/mysql_error.h"

namespace impresso {

namespace {

// Protocol flags of the request for TLS: the 4.1 protocol, TLS, and the newer login exchange.
constexpr quint32 kClientLongPassword = 0x00000001;
constexpr quint32 kClientProtocol41 = 0x00000200;
constexpr quint32 kClientSsl = 0x00000800;
constexpr quint32 kClientSecureConnection = 0x00008000;
constexpr quint32 kClientPluginAuth = 0x00080000;
constexpr unsigned char kUtf8mb4 = 45;
// A greeting is a few dozen bytes; anything far larger is not a MySQL server.
constexpr qsizetype kMaxGreeting = 64 * 1024;

[[noreturn]] void fail(unsigned int code, const QString& host, unsigned int port, const QString& why) {
  throw MysqlError(code, QStringLiteral("O servidor %1:%2 não completou a conexão segura (TLS): %3")
                             .arg(host)
                             .arg(port)
                             .arg(why));
}

struct FdCloser {
  int fd = -1;
  ~FdCloser() {
    if (fd >= 0) ::close(fd);
  }
};

// A peer that closes while the handshake writes must not end the process with SIGPIPE: the signal
// is held back on this thread and a pending one dropped afterwards.
class SigpipeHeld {
 public:
  SigpipeHeld() {
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe, &m_previous);
  }
  ~SigpipeHeld() {
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    const timespec none{0, 0};
    while (sigtimedwait(&pipe, nullptr, &none) > 0) {
    }
    pthread_sigmask(SIG_SETMASK, &m_previous, nullptr);
  }
  SigpipeHeld(const SigpipeHeld&) = delete;
  SigpipeHeld& operator=(const SigpipeHeld&) = delete;

 private:
  sigset_t m_previous;
};

// Connects to the first address of host that answers within the timeout; the socket is left
// blocking, with send and receive timeouts.
int connectTo(const QString& host, unsigned int port, unsigned int timeoutSeconds) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  const int resolved =
      ::getaddrinfo(host.toUtf8().constData(), QByteArray::number(port).constData(), &hints, &found);
  // Not reached at all: in the client library's own words, as before the certificate was read.
  if (resolved != 0)
    throw MysqlError(CR_UNKNOWN_HOST,
                     QStringLiteral("Unknown server host '%1' (%2)").arg(host).arg(resolved));
  std::unique_ptr<addrinfo, decltype(&::freeaddrinfo)> addresses(found, &::freeaddrinfo);
  int lastError = ETIMEDOUT;
  for (const addrinfo* a = addresses.get(); a; a = a->ai_next) {
    FdCloser socket{::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, a->ai_protocol)};
    if (socket.fd < 0) {
      lastError = errno;
      continue;
    }
    if (::connect(socket.fd, a->ai_addr, a->ai_addrlen) != 0) {
      if (errno != EINPROGRESS) {
        lastError = errno;
        continue;
      }
      int soError = 0;
      socklen_t length = sizeof soError;
      if (pollUnlessStopped(socket.fd, POLLOUT, int(timeoutSeconds * 1000)) != 1 ||
          ::getsockopt(socket.fd, SOL_SOCKET, SO_ERROR, &soError, &length) != 0 || soError != 0) {
        throwIfStopRequested();
        lastError = soError ? soError : ETIMEDOUT;
        continue;
      }
    }
    ::fcntl(socket.fd, F_SETFL, ::fcntl(socket.fd, F_GETFL) & ~O_NONBLOCK);
    const timeval limit{time_t(timeoutSeconds), 0};
    ::setsockopt(socket.fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    ::setsockopt(socket.fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    const int fd = socket.fd;
    socket.fd = -1;
    return fd;
  }
  throw MysqlError(CR_CONN_HOST_ERROR,
                   QStringLiteral("Can't connect to server on '%1' (%2)").arg(host).arg(lastError));
}

// Waits for the server's next bytes within the socket's timeout, hearing a stop meanwhile.
bool awaitData(int fd) {
  timeval limit{};
  socklen_t length = sizeof limit;
  ::getsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, &length);
  const int ms = int(limit.tv_sec * 1000 + limit.tv_usec / 1000);
  const int ready = pollUnlessStopped(fd, POLLIN, ms > 0 ? ms : -1);
  if (ready <= 0) throwIfStopRequested();
  return ready > 0;
}

bool readExactly(int fd, char* into, qsizetype size) {
  while (size > 0) {
    if (!awaitData(fd)) return false;
    const ssize_t n = ::recv(fd, into, size_t(size), 0);
    if (n <= 0) {
      if (n < 0 && errno == EINTR) continue;
      return false;
    }
    into += n;
    size -= n;
  }
  return true;
}

// The server's first packet; a packet of error (too many connections, a blocked host) becomes
// the server's own error.
QByteArray readGreeting(int fd, const QString& host, unsigned int port) {
  char header[4];
  if (!readExactly(fd, header, 4))
    fail(CR_SERVER_LOST, host, port, QStringLiteral("o servidor não respondeu"));
  const qsizetype size = quint8(header[0]) | (quint8(header[1]) << 8) | (quint8(header[2]) << 16);
  if (size < 1 || size > kMaxGreeting)
    fail(CR_SERVER_HANDSHAKE_ERR, host, port, QStringLiteral("a resposta não é de um servidor MySQL"));
  QByteArray payload(size, '\0');
  if (!readExactly(fd, payload.data(), size))
    fail(CR_SERVER_LOST, host, port, QStringLiteral("o servidor não respondeu"));
  if (quint8(payload[0]) == 0xff && size >= 3) {
    const unsigned int code = quint8(payload[1]) | (quint8(payload[2]) << 8);
    QByteArray message = payload.mid(3);
    if (message.startsWith('#')) message = message.mid(6);  // '#' and the SQL state
    throw MysqlError(code, QString::fromUtf8(message));
  }
  return payload;
}

// Whether the greeting offers TLS (its lower capability flags follow the version text, the
// connection id, the first part of the scramble and a filler byte).
bool greetingOffersTls(const QByteArray& greeting, const QString& host, unsigned int port) {
  const qsizetype versionEnd = greeting.indexOf('\0', 1);
  const qsizetype flags = versionEnd + 1 + 4 + 8 + 1;
  if (quint8(greeting[0]) != 10 || versionEnd < 0 || flags + 2 > greeting.size())
    fail(CR_SERVER_HANDSHAKE_ERR, host, port, QStringLiteral("a resposta não é de um servidor MySQL"));
  const quint32 capabilities = quint8(greeting[flags]) | (quint8(greeting[flags + 1]) << 8);
  return (capabilities & kClientSsl) != 0;
}

// The client's answer to the greeting, up to the user name: capabilities, largest packet, character
// set and a filler.
QByteArray clientFlagsPart() {
  const quint32 flags =
      kClientLongPassword | kClientProtocol41 | kClientSsl | kClientSecureConnection | kClientPluginAuth;
  QByteArray p(32, '\0');
  for (int i = 0; i < 4; ++i) p[i] = char((flags >> (8 * i)) & 0xff);
  p[7] = 0x01;  // largest packet: 16 MiB
  p[8] = char(kUtf8mb4);
  return p;
}

struct SslCtxFree {
  void operator()(SSL_CTX* ctx) const { SSL_CTX_free(ctx); }
};
struct SslFree {
  void operator()(SSL* ssl) const { SSL_free(ssl); }
};
struct X509Free {
  void operator()(X509* cert) const { X509_free(cert); }
};

// One conversation with the server up to the point where the login would begin.
class HandshakeProbe {
 public:
  HandshakeProbe(const QString& host, unsigned int port, unsigned int timeoutSeconds)
      : m_host(host), m_port(port), m_socket{connectTo(host, port, timeoutSeconds)} {
    m_greeting = readGreeting(m_socket.fd, host, port);
    m_offersTls = greetingOffersTls(m_greeting, host, port);
    m_sequence = 1;
  }

  bool offersTls() const { return m_offersTls; }

  // Asks for TLS and completes the handshake; returns the server certificate's DER form.
  QByteArray startTls() {
    send(clientFlagsPart());
    m_context.reset(SSL_CTX_new(TLS_client_method()));
    if (!m_context) fail(CR_SSL_CONNECTION_ERROR, m_host, m_port, QStringLiteral("TLS indisponível"));
    // No chain to verify against: the certificate is compared by its fingerprint instead.
    SSL_CTX_set_verify(m_context.get(), SSL_VERIFY_NONE, nullptr);
    m_ssl.reset(SSL_new(m_context.get()));
    if (!m_ssl || SSL_set_fd(m_ssl.get(), m_socket.fd) != 1)
      fail(CR_SSL_CONNECTION_ERROR, m_host, m_port, QStringLiteral("TLS indisponível"));
    if (SSL_connect(m_ssl.get()) != 1)
      fail(CR_SERVER_LOST, m_host, m_port, QStringLiteral("a negociação TLS falhou"));
    std::unique_ptr<X509, X509Free> certificate(SSL_get1_peer_certificate(m_ssl.get()));
    if (!certificate)
      fail(CR_SSL_CONNECTION_ERROR, m_host, m_port, QStringLiteral("o servidor não apresentou certificado"));
    const int size = i2d_X509(certificate.get(), nullptr);
    if (size <= 0) fail(CR_SSL_CONNECTION_ERROR, m_host, m_port, QStringLiteral("certificado ilegível"));
    QByteArray der(size, '\0');
    auto* out = reinterpret_cast<unsigned char*>(der.data());
    i2d_X509(certificate.get(), &out);
    return der;
  }

  // Logs in as user with an empty answer for the native-password plugin; returns the plugin the
  // server switches to, or empty.
  QString requestedPlugin(const QString& user) {
    QByteArray login = clientFlagsPart();
    login.append(user.toUtf8()).append('\0');
    login.append('\0');  // an empty answer
    login.append("mysql_native_password").append('\0');
    send(login);
    const QByteArray reply = readPacket();
    if (reply.size() < 2 || quint8(reply[0]) != 0xfe) return {};  // 0xfe: use another plugin
    const qsizetype nameEnd = reply.indexOf('\0', 1);
    return QString::fromUtf8(reply.mid(1, nameEnd < 0 ? -1 : nameEnd - 1));
  }

 private:
  void send(const QByteArray& payload) {
    QByteArray p(4, '\0');
    const auto size = quint32(payload.size());
    p[0] = char(size & 0xff);
    p[1] = char((size >> 8) & 0xff);
    p[2] = char((size >> 16) & 0xff);
    p[3] = char(m_sequence++);
    p.append(payload);
    const bool sent = m_ssl ? SSL_write(m_ssl.get(), p.constData(), int(p.size())) == p.size()
                            : ::send(m_socket.fd, p.constData(), size_t(p.size()), MSG_NOSIGNAL) == p.size();
    if (!sent) fail(CR_SERVER_LOST, m_host, m_port, QStringLiteral("o servidor fechou a conexão"));
  }

  bool receive(char* into, int size) {
    while (size > 0) {
      if ((!m_ssl || SSL_pending(m_ssl.get()) == 0) && !awaitData(m_socket.fd)) return false;
      const int n =
          m_ssl ? SSL_read(m_ssl.get(), into, size) : int(::recv(m_socket.fd, into, size_t(size), 0));
      if (n <= 0) return false;
      into += n;
      size -= n;
    }
    return true;
  }

  QByteArray readPacket() {
    char header[4];
    if (!receive(header, 4)) return {};
    const int size = quint8(header[0]) | (quint8(header[1]) << 8) | (quint8(header[2]) << 16);
    if (size > kMaxGreeting) return {};
    QByteArray payload(size, '\0');
    if (!receive(payload.data(), size)) return {};
    return payload;
  }

  QString m_host;
  unsigned int m_port;
  FdCloser m_socket;
  QByteArray m_greeting;
  bool m_offersTls = false;
  int m_sequence = 0;
  std::unique_ptr<SSL_CTX, SslCtxFree> m_context;
  std::unique_ptr<SSL, SslFree> m_ssl;
};

}  // namespace

std::optional<QByteArray> readServerCertificate(const QString& host, unsigned int port,
                                                unsigned int timeoutSeconds) {
  const SigpipeHeld held;
  HandshakeProbe probe(host, port, timeoutSeconds);
  std::optional<QByteArray> certificate;
  if (probe.offersTls()) certificate = probe.startTls();
  // A connection dropped in the middle of its handshake counts against the store's computer on
  // the server (max_connect_errors, then "Host is blocked"), and a connect that keeps failing is
  // tried again every minute. A login of no one is an ordinary refused login instead.
  try {
    probe.requestedPlugin(QString());
  } catch (const MysqlError&) {
  }
  return certificate;
}

QString readRequestedLoginPlugin(const QString& host, unsigned int port, const QString& user,
                                 const QString& expectedCertificate, unsigned int timeoutSeconds) {
  const SigpipeHeld held;
  try {
    HandshakeProbe probe(host, port, timeoutSeconds);
    if (probe.offersTls()) {
      const QString presented = certificateFingerprint(probe.startTls());
      if (!expectedCertificate.isEmpty() && presented.compare(expectedCertificate, Qt::CaseInsensitive) != 0)
        return {};
    }
    return probe.requestedPlugin(user);
  } catch (const MysqlError&) {
    return {};
  }
}

QString certificateFingerprint(const QByteArray& der) {
  return QString::fromLatin1(QCryptographicHash::hash(der, QCryptographicHash::Sha256).toHex(':').toUpper());
}

QByteArray certificateSha1Hex(const QByteArray& der) {
  return QCryptographicHash::hash(der, QCryptographicHash::Sha1).toHex().toUpper();
}

}  // namespace impresso
