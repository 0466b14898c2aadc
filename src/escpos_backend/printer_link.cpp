/*
 * Keeps one nonblocking descriptor to the printer, a TCP socket or a device file, and offers open,
 * close, writeAll and readSome over it. Every wait goes through pollUntil or pause, which sleep in
 * slices of at most kStopCheckMs and check stopRequested between them, so a stop from the
 * scheduler ends any wait within one slice.
 */
#include "escpos_backend/printer_link.h"

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

#include "escpos_backend/stop_request.h"

namespace impresso::escpos {

namespace {

using Clock = std::chrono::steady_clock;

int msLeft(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left > 0 ? int(left) : 0;
}

// poll() on one descriptor until it is ready (> 0), the deadline passes or a stop is asked for
// (0 for either), or it fails (-1 with errno). Waits in slices: see stop_request.h.
int pollUntil(pollfd& p, Clock::time_point deadline) {
  for (;;) {
    if (stopRequested()) return 0;
    const int left = msLeft(deadline);
    const int ready = ::poll(&p, 1, std::min(left, kStopCheckMs));
    if (ready > 0 || (ready < 0 && errno != EINTR)) return ready;
    // Checked after the poll, so a zero or passed deadline still gets one poll with timeout 0: a 0
    // ms read sees what is already waiting without blocking.
    if (left == 0) return 0;
  }
}

Clock::time_point after(int ms) { return Clock::now() + std::chrono::milliseconds(ms); }

}  // namespace

void pause(int ms) {
  const auto deadline = after(ms);
  for (int left = ms; left > 0 && !stopRequested(); left = msLeft(deadline))
    ::poll(nullptr, 0, std::min(left, kStopCheckMs));
}

std::string PrinterLink::name() const {
  if (m_uri.kind == DeviceUri::Kind::DeviceFile) return m_uri.path;
  // A host holding ':' is an IPv6 address and is bracketed before the port is added.
  const bool v6 = m_uri.host.find(':') != std::string::npos;
  return (v6 ? "[" + m_uri.host + "]" : m_uri.host) + ":" + std::to_string(m_uri.port);
}

bool PrinterLink::open(int timeoutMs, std::string& error) {
  close();
  return m_uri.kind == DeviceUri::Kind::Network ? openNetwork(timeoutMs, error) : openDeviceFile(error);
}

void PrinterLink::close() {
  if (m_fd >= 0) ::close(m_fd);
  m_fd = -1;
}

bool PrinterLink::openNetwork(int timeoutMs, std::string& error) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  const std::string port = std::to_string(m_uri.port);
  if (const int rc = ::getaddrinfo(m_uri.host.c_str(), port.c_str(), &hints, &found); rc != 0) {
    error = "cannot find " + m_uri.host + ": " + ::gai_strerror(rc);
    return false;
  }
  error = "cannot connect to " + name();
  // Addresses are tried in the order returned, all under one deadline, until one connects; error
  // keeps the last attempt's reason.
  for (addrinfo* a = found; a && m_fd < 0; a = a->ai_next) {
    const int fd = ::socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
    if (fd < 0) continue;
    int rc = ::connect(fd, a->ai_addr, a->ai_addrlen);
    // A nonblocking connect may report EINPROGRESS; the outcome is then read from SO_ERROR once
    // the socket is writable, and if the wait ends by deadline or stop, soError keeps ETIMEDOUT.
    if (rc != 0 && errno == EINPROGRESS) {
      pollfd p{fd, POLLOUT, 0};
      int soError = ETIMEDOUT;
      socklen_t len = sizeof soError;
      if (pollUntil(p, deadline) == 1) ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &soError, &len);
      rc = soError == 0 ? 0 : -1;
      errno = soError;
    }
    if (rc == 0) {
      m_fd = fd;
    } else {
      error = "cannot connect to " + name() + ": " + std::strerror(errno);
      ::close(fd);
    }
  }
  ::freeaddrinfo(found);
  return m_fd >= 0;
}

bool PrinterLink::openDeviceFile(std::string& error) {
  m_fd = ::open(m_uri.path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  // Readability comes from the first open only: the write-only fallback leaves m_readable false,
  // and readSome then just waits out its timeout.
  m_readable = m_fd >= 0;
  if (m_fd < 0 && (errno == EACCES || errno == EINVAL))
    m_fd = ::open(m_uri.path.c_str(), O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (m_fd < 0) error = "cannot open " + m_uri.path + ": " + std::strerror(errno);
  return m_fd >= 0;
}

bool PrinterLink::writeAll(const std::uint8_t* data, std::size_t size, int stallMs, std::string& error) {
  while (size > 0) {
    pollfd p{m_fd, POLLOUT, 0};
    // The stall deadline restarts for each chunk, so a slow printer that keeps taking data is not
    // cut off; only stallMs with no room to write fails.
    const int ready = pollUntil(p, after(stallMs));
    if (ready < 0) {
      error = "cannot write to " + name() + ": " + std::strerror(errno);
      return false;
    }
    if (ready == 0) {
      error =
          stopRequested() ? "stopped by the scheduler" : "the printer at " + name() + " takes no more data";
      return false;
    }
    const ssize_t n = ::write(m_fd, data, size);
    if (n < 0) {
      if (errno == EAGAIN || errno == EINTR) continue;
      error = "cannot write to " + name() + ": " + std::strerror(errno);
      return false;
    }
    data += n;
    size -= std::size_t(n);
  }
  return true;
}

bool PrinterLink::readSome(std::vector<std::uint8_t>& out, int timeoutMs) {
  if (!m_readable) {
    pause(timeoutMs);
    return true;
  }
  pollfd p{m_fd, POLLIN, 0};
  const int ready = pollUntil(p, after(timeoutMs));
  // 0 means timeout or stop, not a broken link: true with nothing added.
  if (ready <= 0) return ready == 0;
  std::uint8_t buf[512];
  const ssize_t n = ::read(m_fd, buf, sizeof buf);
  // At most 512 bytes per call; a would-block or interrupted read counts as a live link with
  // nothing to add.
  if (n < 0) return errno == EAGAIN || errno == EINTR;
  // A device file may read 0 bytes when the printer has nothing to say; a socket at its end.
  if (n == 0) {
    if (m_uri.kind != DeviceUri::Kind::DeviceFile) return false;
    // The short pause keeps a device file that reads 0 at once from making the caller's read loop
    // spin.
    pause(std::min(timeoutMs, 50));
    return true;
  }
  out.insert(out.end(), buf, buf + n);
  return true;
}

}  // namespace impresso::escpos
