/*
 * Plays an ESC/POS network printer for tests. The constructor binds a loopback port and starts a
 * thread running serve, which polls a wake pipe, the listening socket and every client. Bytes read
 * from a client pile up in its pending buffer and go to handle. Handle answers real-time status
 * and process-ID requests at once and appends every other byte to the printed record while paper
 * and cover allow. The state set through the setters and read through the getters and waits is
 * shared with that thread under m_mutex, and m_changed wakes the waiters after each handled read.
 */
#include "support/escpos_printer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <stdexcept>

namespace testsupport {

EscPosPrinter::EscPosPrinter() {
  m_listenFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  // The port in addr is left at zero, so the system picks a free one; getsockname then reads it
  // back into addr.
  if (m_listenFd < 0 || ::bind(m_listenFd, reinterpret_cast<sockaddr*>(&addr), len) != 0 ||
      ::listen(m_listenFd, 8) != 0 ||
      ::getsockname(m_listenFd, reinterpret_cast<sockaddr*>(&addr), &len) != 0 ||
      ::pipe2(m_wakeFds, O_CLOEXEC) != 0)
    throw std::runtime_error("cannot listen on 127.0.0.1");
  m_port = ntohs(addr.sin_port);
  // The thread starts last because serve needs both the listening socket and the wake pipe.
  m_thread = std::thread([this] { serve(); });
}

EscPosPrinter::~EscPosPrinter() {
  (void)!::write(m_wakeFds[1], "x", 1);
  m_thread.join();
  ::close(m_listenFd);
  ::close(m_wakeFds[0]);
  ::close(m_wakeFds[1]);
}

void EscPosPrinter::serve() {
  std::vector<Client> clients;
  for (;;) {
    std::vector<pollfd> fds{{m_wakeFds[0], POLLIN, 0}, {m_listenFd, POLLIN, 0}};
    const bool stalled = [&] {
      std::lock_guard lock(m_mutex);
      return m_stalled;
    }();
    // A stalled printer reads nothing: what is sent fills the connection's buffers and stays there.
    for (const Client& c : clients) fds.push_back({c.fd, short(stalled ? 0 : POLLIN), 0});
    // A failed poll, such as one interrupted by a signal, just starts the round again.
    if (::poll(fds.data(), fds.size(), 50) < 0) continue;
    if (fds[0].revents) break;
    // A client accepted in this round has no entry in fds yet, so only the clients that were
    // already polled are read; the new one is polled from the next round.
    const std::size_t polled = clients.size();
    if (fds[1].revents & POLLIN) {
      const int fd = ::accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd >= 0) {
        clients.push_back({fd, {}});
        std::lock_guard lock(m_mutex);
        ++m_connections;
      }
    }
    for (std::size_t i = 0; i < polled; ++i) {
      if (!(fds[i + 2].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      char buf[4096];
      const ssize_t n = ::read(clients[i].fd, buf, sizeof buf);
      // A return of 0 means the peer closed. Replies still owed to that descriptor are dropped, so
      // answerWaitingIds never writes to it after it is closed or reused.
      if (n <= 0) {
        std::lock_guard lock(m_mutex);
        std::erase_if(m_waitingIds, [&](const auto& w) { return w.first == clients[i].fd; });
        ::close(clients[i].fd);
        // The client is only marked here and removed after the loop, so index i still matches
        // fds[i + 2].
        clients[i].fd = -1;
        continue;
      }
      clients[i].pending.append(buf, n);
      handle(clients[i]);
    }
    std::erase_if(clients, [](const Client& c) { return c.fd < 0; });
    std::lock_guard lock(m_mutex);
    // This runs each round, so replies held back while printing was stopped go out once a setter
    // lets printing go on.
    answerWaitingIds();
  }
  for (const Client& c : clients) ::close(c.fd);
}

// Reads the client's bytes as a printer does: real-time requests are answered at once, anything
// else is printed while there is paper and the cover is closed.
void EscPosPrinter::handle(Client& client) {
  QByteArray& in = client.pending;
  QByteArray answer;
  std::unique_lock lock(m_mutex);
  qsizetype i = 0;
  while (i < in.size() && !m_stalled) {
    // True when the bytes from i are `prefix`, or its start with the rest still to come.
    auto startsWith = [&](const QByteArray& prefix) {
      // For example, with only "\x10" left, n is 1 and the request counts as begun, so it is kept
      // for the next read.
      const qsizetype n = std::min(prefix.size(), in.size() - i);
      return in.mid(i, n) == prefix.left(n);
    };
    const bool statusRequest = startsWith(QByteArray("\x10\x04", 2));
    const bool idRequest = startsWith(QByteArray("\x1d(H", 3));
    if (statusRequest || idRequest) {
      // DLE EOT n is three bytes. GS ( H is eleven, and its bytes 7 to 10 are echoed in the reply.
      const qsizetype need = statusRequest ? 3 : 11;
      if (in.size() - i < need) break;  // the rest comes with the next read
      if (statusRequest) {
        ++m_statusRequests;
        if (!m_silent) answer.append(char(statusByte(in[i + 2])));
      } else if (!m_silent && m_answersProcessId) {
        const QByteArray reply = QByteArray("\x37\x22", 2) + in.mid(i + 7, 4) + QByteArray(1, '\0');
        // Answered once everything before it is printed: not while printing is stopped.
        if (canPrint())
          answer.append(reply);
        else
          m_waitingIds.emplace_back(client.fd, reply);
      }
      i += need;
      continue;
    }
    if (canPrint()) {
      m_printed.append(in[i]);
      // For example, runOutOfPaperAfter(3) prints three bytes. The third sets End and a limit of
      // -1, and canPrint drops every later byte.
      if (m_paperLeft > 0 && --m_paperLeft == 0) {
        m_paper = Paper::End;
        m_paperLeft = -1;
      }
      if (m_stallLeft > 0 && --m_stallLeft == 0) m_stalled = true;
    }
    ++i;
  }
  // A partial request, or whatever came after a stall, stays in pending for the next call.
  in.remove(0, i);
  m_changed.notify_all();
  lock.unlock();
  // The reply is written after unlocking, so the test's getters and waits are not held up by the
  // socket.
  if (!answer.isEmpty()) (void)!::write(client.fd, answer.constData(), answer.size());
}

bool EscPosPrinter::canPrint() const { return m_paper != Paper::End && !m_coverOpen; }

void EscPosPrinter::answerWaitingIds() {
  if (!canPrint()) return;
  for (const auto& [fd, reply] : m_waitingIds) (void)!::write(fd, reply.constData(), reply.size());
  m_waitingIds.clear();
}

std::uint8_t EscPosPrinter::statusByte(int n) const {
  // For example, DLE EOT 1 with the cover open answers 0x12 | 0x08, which is 0x1A.
  std::uint8_t b = 0x12;  // the fixed bits of every status byte
  const bool paperEnd = m_paper == Paper::End;
  switch (n) {
    case 1:
      if (paperEnd || m_coverOpen) b |= 0x08;  // offline
      break;
    case 2:
      if (m_coverOpen) b |= 0x04;
      if (paperEnd) b |= 0x20;  // stopped for paper end
      break;
    case 4:
      if (m_paper == Paper::NearEnd) b |= 0x0c;
      if (paperEnd) b |= 0x60;
      break;
    default:
      break;
  }
  return b;
}

void EscPosPrinter::setPaper(Paper paper) {
  std::lock_guard lock(m_mutex);
  m_paper = paper;
}
void EscPosPrinter::setCoverOpen(bool open) {
  std::lock_guard lock(m_mutex);
  m_coverOpen = open;
}
void EscPosPrinter::setSilent(bool silent) {
  std::lock_guard lock(m_mutex);
  m_silent = silent;
}
void EscPosPrinter::setAnswersProcessId(bool answers) {
  std::lock_guard lock(m_mutex);
  m_answersProcessId = answers;
}
void EscPosPrinter::runOutOfPaperAfter(qsizetype bytes) {
  std::lock_guard lock(m_mutex);
  m_paperLeft = bytes;
}
void EscPosPrinter::stallAfter(qsizetype bytes) {
  std::lock_guard lock(m_mutex);
  m_stallLeft = bytes;
}
QByteArray EscPosPrinter::printed() const {
  std::lock_guard lock(m_mutex);
  return m_printed;
}
int EscPosPrinter::statusRequests() const {
  std::lock_guard lock(m_mutex);
  return m_statusRequests;
}
int EscPosPrinter::connections() const {
  std::lock_guard lock(m_mutex);
  return m_connections;
}
bool EscPosPrinter::waitForStatusRequests(int count, int timeoutMs) const {
  std::unique_lock lock(m_mutex);
  // The predicate is checked before waiting, so a count that is already reached returns true at
  // once.
  return m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                            [&] { return m_statusRequests >= count; });
}

bool EscPosPrinter::waitForPrinted(qsizetype bytes, int timeoutMs) const {
  std::unique_lock lock(m_mutex);
  return m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                            [&] { return m_printed.size() >= bytes; });
}

}  // namespace testsupport
