#include "service/service_controller.h"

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
struct ServiceController::WorkerGate {
  std::mutex mutex;
  std::condition_variable done;
  int running = 0;
};

bool ServiceController::isBusy() { return gBusy.load(); }

ServiceController::ServiceController(QObject* Parent, int IntervalMs)
    : m_gate(std::make_shared<WorkerGate>()),
      m_timer(new QTimer(Parent)),
      m_context(std::make_unique<QObject>()),
      m_interval(IntervalMs) {
  m_timer->setTimerType(Qt::PreciseTimer);
  m_timer->setInterval(IntervalMs);
  // No tick handler until Start.
}

ServiceController::~ServiceController() {
  QObject::disconnect(m_tick);
  if (m_timer) m_timer->stop();
  // A running cycle still uses its callbacks and posts timer changes to m_context: wait for it.
  {
    std::unique_lock lock(m_gate->mutex);
    m_gate->done.wait(lock, [this] { return m_gate->running == 0; });
  }
  m_context.reset();  // drops timer changes still queued for a controller that is gone
  delete m_timer.data();
}

ServiceController* ServiceController::setBusyHandler(BusyHandler Value) {
  m_run = std::move(Value);
  return this;
}

ServiceController* ServiceController::setStartStopHandler(StartStopHandler Value) {
  m_onStartStop = std::move(Value);
  return this;
}

ServiceController* ServiceController::setCycleWork(CycleWork Value) {
  m_onPrint = std::move(Value);
  return this;
}

ServiceController* ServiceController::start() {
  QObject::disconnect(m_tick);  // a second Start must not add a second handler
  if (m_timer) {
    QTimer* timer = m_timer;
    m_tick = QObject::connect(timer, &QTimer::timeout, m_context.get(), [this, timer] { onTick(timer); });
    m_timer->start();  // restarts the interval when already running
  }
  m_started = true;
  if (m_onStartStop) m_onStartStop(true);
  return this;
}

ServiceController* ServiceController::stop() {
  QObject::disconnect(m_tick);
  if (m_timer) m_timer->stop();
  m_started = false;
  if (m_onStartStop) m_onStartStop(false);
  return this;
}

void ServiceController::onTick(QObject* /*Sender*/) {
  if (gBusy.load()) return;
  gBusy.store(true);
  // The report is the window's business; a failure in it must not leave the flag set for good.
  try {
    if (m_run) m_run(gBusy.load());
  } catch (...) {
  }

  std::shared_ptr<WorkerGate> gate = m_gate;
  {
    std::lock_guard lock(gate->mutex);
    ++gate->running;
  }
  // The worker gets its own copies of the callbacks, so setters on the UI thread never race it.
  CycleWork print = m_onPrint;
  BusyHandler run = m_run;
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
      if (m_run) m_run(gBusy.load());
    } catch (...) {
    }
  }
}

// Worker thread. The controller is alive throughout: its destructor waits for this to return.
void ServiceController::cycle(CycleWork print, BusyHandler run) {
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
void ServiceController::setTimerEnabled(bool enabled) {
  QMetaObject::invokeMethod(
      m_context.get(),
      [this, enabled] {
        if (!m_timer) return;
        if (!enabled)
          m_timer->stop();
        else if (m_started)  // not after a Stop
          m_timer->start();
      },
      Qt::QueuedConnection);
}

}  // namespace impresso
