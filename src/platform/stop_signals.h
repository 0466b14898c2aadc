#pragma once
// SIGTERM and SIGINT for the event loop: the handler only writes a byte to a socket pair, and the
// event loop of the thread that created the object calls the handler with the signal's number.
// One instance at a time; the previous handlers come back when it goes.
#include <csignal>
#include <functional>
#include <memory>

class QSocketNotifier;

namespace impresso {

class StopSignals {
 public:
  using Handler = std::function<void(int signalNumber)>;

  // Throws Error when the socket pair or the handlers cannot be set up.
  explicit StopSignals(Handler handler);
  ~StopSignals();
  StopSignals(const StopSignals&) = delete;
  StopSignals& operator=(const StopSignals&) = delete;

 private:
  void readPending();

  Handler m_handler;
  std::unique_ptr<QSocketNotifier> m_notifier;
  struct sigaction m_oldTerm {};
  struct sigaction m_oldInt {};
};

}  // namespace impresso
