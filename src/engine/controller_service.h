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

class TControllerService {
 public:
  using TRunProc = std::function<void(bool)>;
  using TStartStopProc = std::function<void(bool)>;
  using TPrintProc = std::function<void()>;

  static constexpr int kIntervalMs = 10000;

  // Creates a stopped controller whose timer is owned by Parent (may be null). IntervalMs is
  // the tick interval; only tests pass anything but the default.
  static std::unique_ptr<TControllerService> New(QObject* Parent, int IntervalMs = kIntervalMs);
  TControllerService(QObject* Parent, int IntervalMs = kIntervalMs);
  // Waits for a running cycle to end (it still uses the callbacks), then releases the timer.
  // Release it between cycles: a cycle waiting on the UI thread (a preview) would never end.
  ~TControllerService();
  TControllerService(const TControllerService&) = delete;
  TControllerService& operator=(const TControllerService&) = delete;

  // Store a callback and return the controller, so creation and wiring form one chain.
  // FRun is told true when a cycle starts (UI thread) and false when it has ended (worker).
  TControllerService* OnRun(TRunProc Value);
  TControllerService* OnStartStop(TStartStopProc Value);
  // The work of one cycle; runs on the worker thread. Whatever it throws is dropped.
  TControllerService* OnPrint(TPrintProc Value);

  // Enables the timer (restarting its interval) and tells FOnStartStop true. UI thread.
  TControllerService* Start();
  // Disables the timer and tells FOnStartStop false. UI thread; not while a cycle runs.
  TControllerService* Stop();
  // The tick handler: starts a cycle unless one runs. UI thread.
  void OnTimer(QObject* Sender);

  // True from the tick that starts a cycle until that cycle has ended (program-wide).
  static bool Busy();

  bool started() const { return FStarted; }
  int interval() const { return FInterval; }

 private:
  struct WorkerGate;
  void cycle(TPrintProc print, TRunProc run);
  void setTimerEnabled(bool enabled);

  std::shared_ptr<WorkerGate> FGate;

  QPointer<QTimer> FTimer;
  // Lives on the UI thread while the controller does; the worker's timer changes are queued to
  // it, so they are dropped once the controller is gone.
  std::unique_ptr<QObject> FContext;
  QMetaObject::Connection FTick;
  TRunProc FRun;
  TStartStopProc FOnStartStop;
  TPrintProc FOnPrint;
  int FInterval;
  bool FStarted = false;
};

}  // namespace impresso
