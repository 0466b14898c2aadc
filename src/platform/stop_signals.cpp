/*
 * Bridges SIGTERM and SIGINT into the Qt event loop through a non-blocking socket pair kept in a
 * file-level array. The handler writes the signal number as one byte to one end, and a socket
 * notifier on the other end drains the bytes and emits received() for each. The pair and the
 * notifier are set up before the handlers are installed, and the destructor puts the earlier
 * handlers back before it closes the sockets.
 */
#include "platform/stop_signals.h"

#include <QSocketNotifier>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include "common/error.h"

namespace impresso {
namespace {

int gSockets[2] = {-1, -1};  // [0] written by the handler, [1] read by the event loop

void onSignal(int signalNumber) {
  // write may change errno, and the interrupted code may be about to read it.
  const int savedErrno = errno;
  const unsigned char byte = static_cast<unsigned char>(signalNumber);
  // Only async-signal-safe calls here; a full pipe loses nothing that matters: a stop is pending.
  [[maybe_unused]] const ssize_t written = ::write(gSockets[0], &byte, 1);
  errno = savedErrno;
}

void install(int signalNumber, struct sigaction& old) {
  struct sigaction action {};
  action.sa_handler = onSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  if (::sigaction(signalNumber, &action, &old) != 0)
    throw Error(QStringLiteral("Não foi possível instalar o tratamento do sinal %1: %2")
                    .arg(signalNumber)
                    .arg(QString::fromLocal8Bit(std::strerror(errno))));
}

}  // namespace

StopSignals::StopSignals(QObject* parent) : QObject(parent) {
  // Non-blocking, so a full buffer makes the handler's write fail at once instead of hanging
  // inside the signal.
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, gSockets) != 0)
    throw Error(QStringLiteral("Não foi possível preparar o tratamento dos sinais: %1")
                    .arg(QString::fromLocal8Bit(std::strerror(errno))));
  m_notifier = new QSocketNotifier(gSockets[1], QSocketNotifier::Read, this);
  connect(m_notifier, &QSocketNotifier::activated, this, &StopSignals::readPending);
  install(SIGTERM, m_oldTerm);
  install(SIGINT, m_oldInt);
}

StopSignals::~StopSignals() {
  ::sigaction(SIGTERM, &m_oldTerm, nullptr);
  ::sigaction(SIGINT, &m_oldInt, nullptr);
  ::close(gSockets[0]);
  ::close(gSockets[1]);
  gSockets[0] = gSockets[1] = -1;
}

// Reads until read stops returning a byte, which on the non-blocking socket means drained: two
// signals give two emissions.
void StopSignals::readPending() {
  unsigned char byte = 0;
  while (::read(gSockets[1], &byte, 1) == 1) emit received(byte);
}

}  // namespace impresso
