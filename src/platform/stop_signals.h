#pragma once
// SIGTERM and SIGINT as Qt signals: the handler only writes a byte to a socket pair, and the
// event loop turns it into received() on the thread that created the object. One instance at a
// time; the previous handlers come back when it goes.
#include <QObject>
#include <csignal>

class QSocketNotifier;

namespace impresso {

class StopSignals : public QObject {
  Q_OBJECT

 public:
  // Throws Error when the socket pair or the handlers cannot be set up.
  explicit StopSignals(QObject* parent = nullptr);
  ~StopSignals() override;

 signals:
  void received(int signalNumber);

 private:
  void readPending();

  QSocketNotifier* m_notifier = nullptr;
  struct sigaction m_oldTerm {};
  struct sigaction m_oldInt {};
};

}  // namespace impresso
