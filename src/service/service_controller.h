#pragma once
// The service controller: a timer on the UI thread that starts one dispatch cycle at a time on a
// worker thread. It knows nothing of orders or printers; the work and the window's reactions are
// callbacks given by the main window.
#include <QMetaObject>
#include <QPointer>
#include <QTimer>
#include <functional>
#include <memory>

class QObject;

namespace impresso {

class ServiceController {
 public:
  // Told true when a cycle starts (UI thread) and false when it has ended (worker thread).
  using BusyHandler = std::function<void(bool busy)>;
  // Told true by start() and false by stop() (UI thread).
  using StartStopHandler = std::function<void(bool started)>;
  // The work of one cycle; runs on the worker thread. Whatever it throws is dropped.
  using CycleWork = std::function<void()>;

  static constexpr int kIntervalMs = 10000;
  // How soon the service looks again at jobs a cycle left in CUPS (see scheduleNextTick).
  static constexpr int kFollowUpMs = 2000;

  // A stopped controller whose timer is owned by parent (may be null). intervalMs is the tick
  // interval; only tests pass anything but the default.
  explicit ServiceController(QObject* parent, int intervalMs = kIntervalMs);
  // Waits for a running cycle to end (it still uses the callbacks), then releases the timer.
  // Release it between cycles: a cycle waiting on the UI thread (a preview) would never end.
  ~ServiceController();
  ServiceController(const ServiceController&) = delete;
  ServiceController& operator=(const ServiceController&) = delete;

  // Each setter stores a callback and returns the controller, so creation and wiring form one
  // chain.
  ServiceController* setBusyHandler(BusyHandler handler);
  ServiceController* setStartStopHandler(StartStopHandler handler);
  ServiceController* setCycleWork(CycleWork work);

  // Enables the timer (restarting its interval) and tells the start/stop handler true. UI thread.
  ServiceController* start();
  // Disables the timer and tells the start/stop handler false. UI thread; not while a cycle runs.
  ServiceController* stop();
  // The next tick comes in ms (at most one interval) instead of a whole interval after the last
  // cycle; ticks after it keep the interval. UI thread, between cycles.
  void scheduleNextTick(int ms);
  // The tick handler: starts a cycle unless one runs. UI thread.
  void onTick();

  // True from the tick that starts a cycle until that cycle has ended (program-wide).
  static bool isBusy();

  bool isStarted() const { return m_started; }
  int interval() const { return m_interval; }

 private:
  struct WorkerGate;
  void runCycle(CycleWork work, BusyHandler busyHandler);
  void setTimerEnabled(bool enabled);

  std::shared_ptr<WorkerGate> m_gate;

  QPointer<QTimer> m_timer;
  // Lives on the UI thread while the controller does; the worker's timer changes are queued to
  // it, so they are dropped once the controller is gone.
  std::unique_ptr<QObject> m_timerContext;
  QMetaObject::Connection m_tickConnection;
  BusyHandler m_busyHandler;
  StartStopHandler m_startStopHandler;
  CycleWork m_cycleWork;
  int m_interval;
  bool m_started = false;
};

}  // namespace impresso
