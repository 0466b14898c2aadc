/*
 * Relays loopback TCP connections to a resolved IPv4 target. The constructor binds an ephemeral
 * loopback port, opens a wake pipe and starts a thread running loop. loop polls the pipe, the
 * listener and both sockets of every accepted pair, copying whatever one side sends to the other.
 * Only that thread touches m_pairs until the destructor joins it; the destructor writes one byte
 * to the pipe to end the loop, then closes every descriptor.
 */
#pragma once
// A loopback TCP relay: every connection made to its own port is carried, byte for byte, to the
// target address. The same server reached through a second address and port, as through a
// failover address or a port forward. Runs on its own thread, so a client on the test's thread
// may block on it.
#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QString>
#include <atomic>
#include <stdexcept>
#include <thread>
#include <utility>
#include <vector>

namespace testsupport {

class TcpRelay {
 public:
  // Resolution happens in the initializer, so a target that does not resolve throws before any
  // socket is opened.
  TcpRelay(const QString& host, int port) : m_target(resolve(host, port)) {
    m_listen = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // addr's port is still 0 here, so bind lets the kernel pick a free port, which getsockname
    // then reads back.
    socklen_t len = sizeof addr;
    if (m_listen < 0 || ::bind(m_listen, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(m_listen, 16) != 0 ||
        ::getsockname(m_listen, reinterpret_cast<sockaddr*>(&addr), &len) != 0 || ::pipe(m_wake) != 0) {
      if (m_listen >= 0) ::close(m_listen);
      throw std::runtime_error("cannot start the relay on loopback");
    }
    m_port = ntohs(addr.sin_port);
    // The thread starts last, after every field it reads has been set.
    m_thread = std::thread([this] { loop(); });
  }
  ~TcpRelay() {
    const char stop = 0;
    (void)!::write(m_wake[1], &stop, 1);
    // Any byte on the wake pipe ends loop. The join has to finish before the closes so the thread
    // is no longer using the descriptors.
    m_thread.join();
    for (const auto& [a, b] : m_pairs) {
      ::close(a);
      ::close(b);
    }
    ::close(m_listen);
    ::close(m_wake[0]);
    ::close(m_wake[1]);
  }
  TcpRelay(const TcpRelay&) = delete;
  TcpRelay& operator=(const TcpRelay&) = delete;

  int port() const { return m_port; }

 private:
  static sockaddr_in resolve(const QString& host, int port) {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    // Only the first IPv4 address is used. The service argument is null, so the port is set
    // afterwards, in network byte order.
    if (::getaddrinfo(host.toUtf8().constData(), nullptr, &hints, &found) != 0 || !found)
      throw std::runtime_error("the relay's target does not resolve: " + host.toStdString());
    sockaddr_in addr = *reinterpret_cast<sockaddr_in*>(found->ai_addr);
    ::freeaddrinfo(found);
    addr.sin_port = htons(quint16(port));
    return addr;
  }

  void loop() {
    char buffer[16384];
    for (;;) {
      // The poll set is rebuilt on every pass: index 0 is the wake pipe, 1 the listener, then pair
      // k's client and server at 2+2k and 3+2k. That is why (i - 2) / 2 finds the pair; for
      // example, i = 5 gives pair 1.
      std::vector<pollfd> fds{{m_wake[0], POLLIN, 0}, {m_listen, POLLIN, 0}};
      for (const auto& [a, b] : m_pairs) {
        fds.push_back({a, POLLIN, 0});
        fds.push_back({b, POLLIN, 0});
      }
      // A failed poll, such as one interrupted by a signal, is simply retried; the -1 timeout
      // blocks until some descriptor is ready.
      if (::poll(fds.data(), fds.size(), -1) < 0) continue;
      if (fds[0].revents) return;
      // A pair accepted here lands beyond the entries fds covers, so it is first polled on the
      // next pass.
      if (fds[1].revents & POLLIN) accept();
      for (std::size_t i = 2; i < fds.size(); ++i) {
        if (!fds[i].revents) continue;
        auto& pair = m_pairs[(i - 2) / 2];
        const int from = fds[i].fd;
        const int to = from == pair.first ? pair.second : pair.first;
        // At most one read of up to 16 KiB per ready socket per pass. A hang-up or error also
        // lands here, where read then returns 0 or -1.
        const ssize_t n = ::read(from, buffer, sizeof buffer);
        if (n <= 0 || !writeAll(to, buffer, std::size_t(n))) {
          // Either side gone: both go, as a dropped connection does.
          ::close(pair.first);
          ::close(pair.second);
          // Marking the pair instead of erasing it keeps the indices valid for the remaining fds
          // entries of this pass; erase_if drops the marked pairs afterwards.
          pair = {-1, -1};
        }
      }
      std::erase_if(m_pairs, [](const auto& p) { return p.first < 0; });
    }
  }

  void accept() {
    const int client = ::accept(m_listen, nullptr, nullptr);
    if (client < 0) return;
    const int server = ::socket(AF_INET, SOCK_STREAM, 0);
    if (server < 0 || ::connect(server, reinterpret_cast<const sockaddr*>(&m_target), sizeof m_target) != 0) {
      if (server >= 0) ::close(server);
      ::close(client);
      return;
    }
    m_pairs.emplace_back(client, server);
  }

  static bool writeAll(int fd, const char* data, std::size_t size) {
    while (size > 0) {
      // MSG_NOSIGNAL keeps a closed peer from raising SIGPIPE in the test process. A partial send
      // continues from where it stopped, and zero or an error reports failure.
      const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
      if (n <= 0) return false;
      data += n;
      size -= std::size_t(n);
    }
    return true;
  }

  sockaddr_in m_target;
  int m_listen = -1;
  int m_port = 0;
  int m_wake[2] = {-1, -1};
  std::vector<std::pair<int, int>> m_pairs;  // client, server
  std::thread m_thread;
};

}  // namespace testsupport
