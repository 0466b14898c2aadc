#include "engine/controller_service.h"

#include <QObject>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace impresso {

namespace {

// One busy flag for the whole program: set by the tick that starts a cycle, cleared by the
// worker when the cycle has ended. Read and written from both threads.
std::atomic<bool> gBusy{false};

}  // namespace

// Counts the controller's workers still running, so that the destructor can wait for them.
// Shared with each worker, which may outlive the wait by the few instructions after it signals.
struct TControllerService::WorkerGate {
  std::mutex mutex;
  std::condition_variable done;
  int running = 0;
};

bool TControllerService::Busy() { return gBusy.load(); }

std::unique_ptr<TControllerService> TControllerService::New(QObject* Parent, int IntervalMs) {
  return std::make_unique<TControllerService>(Parent, IntervalMs);
}

TControllerService::TControllerService(QObject* Parent, int IntervalMs)
    : FGate(std::make_shared<WorkerGate>()),
      FTimer(new QTimer(Parent)),
      FContext(std::make_unique<QObject>()),
      FInterval(IntervalMs) {
  FTimer->setTimerType(Qt::PreciseTimer);
  FTimer->setInterval(IntervalMs);
  // No tick handler until Start.
}

TControllerService::~TControllerService() {
  QObject::disconnect(FTick);
  if (FTimer) FTimer->stop();
  // A running cycle still uses its callbacks and posts timer changes to FContext: wait for it.
  {
    std::unique_lock lock(FGate->mutex);
    FGate->done.wait(lock, [this] { return FGate->running == 0; });
  }
  FContext.reset();  // drops timer changes still queued for a controller that is gone
  delete FTimer.data();
}

TControllerService* TControllerService::OnRun(TRunProc Value) {
  FRun = std::move(Value);
  return this;
}

TControllerService* TControllerService::OnStartStop(TStartStopProc Value) {
  FOnStartStop = std::move(Value);
  return this;
}

TControllerService* TControllerService::OnPrint(TPrintProc Value) {
  FOnPrint = std::move(Value);
  return this;
}

TControllerService* TControllerService::Start() {
  QObject::disconnect(FTick);  // a second Start must not add a second handler
  if (FTimer) {
    QTimer* timer = FTimer;
    FTick = QObject::connect(timer, &QTimer::timeout, FContext.get(), [this, timer] { OnTimer(timer); });
    FTimer->start();  // restarts the interval when already running
  }
  FStarted = true;
  if (FOnStartStop) FOnStartStop(true);
  return this;
}

TControllerService* TControllerService::Stop() {
  QObject::disconnect(FTick);
  if (FTimer) FTimer->stop();
  FStarted = false;
  if (FOnStartStop) FOnStartStop(false);
  return this;
}

void TControllerService::OnTimer(QObject* /*Sender*/) {
  if (gBusy.load()) return;
  gBusy.store(true);
  // The report is the window's business; a failure in it must not leave the flag set for good.
  try {
    if (FRun) FRun(gBusy.load());
  } catch (...) {
  }

  std::shared_ptr<WorkerGate> gate = FGate;
  {
    std::lock_guard lock(gate->mutex);
    ++gate->running;
  }
  // The worker gets its own copies of the callbacks, so setters on the UI thread never race it.
  TPrintProc print = FOnPrint;
  TRunProc run = FRun;
  try {
    std::thread([this, gate, print = std::move(print), run = std::move(run)]() mutable {
      cycle(std::move(print), std::move(run));
      {
        std::lock_guard lock(gate->mutex);
        --gate->running;
      }
      gate->done.notify_all();
    }).detach();
  } catch (...) {
    // No thread could be made: end the cycle here; the next tick tries again.
    {
      std::lock_guard lock(gate->mutex);
      --gate->running;
    }
    gBusy.store(false);
    try {
      if (FRun) FRun(gBusy.load());
    } catch (...) {
    }
  }
}

// Worker thread. The controller is alive throughout: its destructor waits for this to return.
void TControllerService::cycle(TPrintProc print, TRunProc run) {
  gBusy.store(true);
  try {
    setTimerEnabled(false);
    if (print) print();
  } catch (...) {
    // A failed cycle is dropped; the next tick retries.
  }
  try {
    setTimerEnabled(true);
  } catch (...) {
  }
  gBusy.store(false);
  try {
    if (run) run(gBusy.load());
  } catch (...) {
  }
}

// The timer belongs to the UI thread: the change is queued there, in order. Enabling restarts
// the interval, so the next tick comes one interval after the cycle ended.
void TControllerService::setTimerEnabled(bool enabled) {
  QMetaObject::invokeMethod(
      FContext.get(),
      [this, enabled] {
        if (!FTimer) return;
        if (!enabled)
          FTimer->stop();
        else if (FStarted)  // not after a Stop
          FTimer->start();
      },
      Qt::QueuedConnection);
}

}  // namespace impresso
