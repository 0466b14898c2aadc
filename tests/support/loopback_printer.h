#pragma once
// A network printer played by the test: a TCP port on 127.0.0.1 that a raw CUPS queue
// (socket://127.0.0.1:PORT) sends its jobs to, each job on a connection of its own.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QByteArray>
#include <QElapsedTimer>
#include <QString>
#include <stdexcept>
#include <string>

#include "support/cups_queues.h"

namespace testsupport {

// A TCP port on 127.0.0.1 standing for a network printer. Connections wait in the kernel's
// backlog until accepted, so a listener that never accepts is a server that never answers.
class LoopbackListener {
 public:
  LoopbackListener() {
    m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (m_fd < 0 || ::bind(m_fd, reinterpret_cast<sockaddr*>(&addr), len) != 0 || ::listen(m_fd, 8) != 0 ||
        ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
      throw std::runtime_error("cannot listen on 127.0.0.1");
    m_port = ntohs(addr.sin_port);
  }
  ~LoopbackListener() { close(); }
  void close() {
    if (m_fd >= 0) ::close(m_fd);
    m_fd = -1;
  }
  quint16 port() const { return m_port; }
  // True when a connection waits to be accepted.
  bool hasConnection() const {
    pollfd p{m_fd, POLLIN, 0};
    return ::poll(&p, 1, 0) == 1;
  }

  // Accepts one connection and reads it until the peer shuts its side, then closes ours.
  QByteArray receiveOne(int timeoutMs) {
    QElapsedTimer timer;
    timer.start();
    auto waitReadable = [&](int fd) {
      pollfd p{fd, POLLIN, 0};
      const qint64 left = timeoutMs - timer.elapsed();
      return left > 0 && ::poll(&p, 1, int(left)) == 1;
    };
    if (!waitReadable(m_fd)) throw std::runtime_error("nobody connected to the printer port");
    const int peer = ::accept(m_fd, nullptr, nullptr);
    if (peer < 0) throw std::runtime_error("accept failed");
    QByteArray data;
    char buf[65536];
    for (;;) {
      if (!waitReadable(peer)) {
        ::close(peer);
        throw std::runtime_error("the connection stayed open after " + std::to_string(data.size()) +
                                 " bytes");
      }
      const ssize_t n = ::read(peer, buf, sizeof buf);
      if (n <= 0) break;
      data.append(buf, n);
    }
    ::close(peer);
    return data;
  }

 private:
  int m_fd = -1;
  quint16 m_port = 0;
};

// A raw queue of the private CUPS sending its jobs to the listener; removed with the object.
class RawQueue {
 public:
  RawQueue(const QString& name, const LoopbackListener& device) : m_name(name) {
    printtest::deleteQueue(name);
    printtest::runOk(
        QStringLiteral(IMPRESSO_SOURCE_DIR "/scripts/services/cups-queue"),
        {QStringLiteral("add"), name, QStringLiteral("socket://127.0.0.1:%1").arg(device.port())});
  }
  ~RawQueue() { printtest::deleteQueue(m_name); }
  RawQueue(const RawQueue&) = delete;
  RawQueue& operator=(const RawQueue&) = delete;
  const QString& name() const { return m_name; }

 private:
  QString m_name;
};

}  // namespace testsupport
