#pragma once
// A network ESC/POS printer played by the test: a TCP port on 127.0.0.1 that answers the
// real-time status request DLE EOT n and the process-ID request GS ( H as a printer in the state
// the test sets would, and keeps the bytes it prints. It serves on a thread of its own, so a
// program under test can talk to it while the test waits.
#include <QByteArray>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "support/cups_queues.h"

namespace testsupport {

// Copies the built impresso-escpos backend into the private CUPS's backend folder, so that its
// queues can be made with "lpadmin -v impresso-escpos:..." (scripts/services/cups-queue does it
// for the queues it adds).
inline void installEscPosBackend() {
  printtest::runOk(
      QStringLiteral("install"),
      {QStringLiteral("-m"), QStringLiteral("755"),
       QStringLiteral(IMPRESSO_BINARY_DIR "/src/escpos_backend/impresso-escpos"),
       printtest::requiredEnv("IMPRESSO_TEST_CUPS_DIR") + QStringLiteral("/bin/backend/impresso-escpos")});
}

class EscPosPrinter {
 public:
  enum class Paper { Present, NearEnd, End };

  EscPosPrinter();
  ~EscPosPrinter();
  EscPosPrinter(const EscPosPrinter&) = delete;
  EscPosPrinter& operator=(const EscPosPrinter&) = delete;

  std::uint16_t port() const { return m_port; }

  void setPaper(Paper paper);
  void setCoverOpen(bool open);
  // A printer that answers no status request (an old model, or status turned off).
  void setSilent(bool silent);
  // A printer that answers DLE EOT but not GS ( H.
  void setAnswersProcessId(bool answers);
  // The paper ends after `bytes` more printed bytes; the rest of the job is lost.
  void runOutOfPaperAfter(qsizetype bytes);
  // After `bytes` more printed bytes the printer takes nothing more, not even a status request
  // (a jammed mechanism with its buffer full): a program writing to it waits.
  void stallAfter(qsizetype bytes);

  // The bytes printed, status and process-ID requests left out.
  QByteArray printed() const;
  int statusRequests() const;
  int connections() const;
  // Waits until `count` status requests came in all; false when the time ran out.
  bool waitForStatusRequests(int count, int timeoutMs) const;
  // Waits until `bytes` bytes are printed; false when the time ran out.
  bool waitForPrinted(qsizetype bytes, int timeoutMs) const;

 private:
  struct Client {
    int fd;
    QByteArray pending;
  };
  void serve();
  void handle(Client& client);
  std::uint8_t statusByte(int n) const;  // with m_mutex held
  bool canPrint() const;                 // with m_mutex held
  void answerWaitingIds();               // with m_mutex held

  int m_listenFd = -1;
  int m_wakeFds[2] = {-1, -1};
  std::uint16_t m_port = 0;
  std::thread m_thread;

  mutable std::mutex m_mutex;
  mutable std::condition_variable m_changed;
  Paper m_paper = Paper::Present;
  bool m_coverOpen = false;
  bool m_silent = false;
  bool m_answersProcessId = true;
  qsizetype m_paperLeft = -1;  // -1: no limit
  qsizetype m_stallLeft = -1;  // -1: never stalls
  bool m_stalled = false;
  QByteArray m_printed;
  int m_statusRequests = 0;
  int m_connections = 0;
  std::vector<std::pair<int, QByteArray>> m_waitingIds;  // client fd, answer owed once printing goes on
};

}  // namespace testsupport
