#include "service/service_controller.h"

#include <QObject>
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace impresso {

namespace {

// One busy flag for the whole program: set by the tick that starts a cycle, cleared by the
// worker when the cycle has ended. Read and written from both threads.
std::atomic<bool> gBusy{false};

// The busy report is the window's business: a failure in it must not leave the flag set for good
// nor end the worker.
void reportBusy(const ServiceController::BusyHandler& handler) {
  try {
    if (handler) handler(gBusy.load());
  } catch (...) {
  }
}

}  // namespace

// Counts the controller's workers still running, so that the destructor can wait for them.
// Shared with each worker, which may outlive the wait by the few instructions after it signals.
struct ServiceController::WorkerGate {
  std::mutex mutex;
  std::condition_variable done;
  int running = 0;

  void enter() {
    std::lock_guard lock(mutex);
    ++running;
  }
  void leave() {
    {
      std::lock_guard lock(mutex);
      --running;
    }
    done.notify_all();
  }
  void waitUntilIdle() {
    std::unique_lock lock(mutex);
    done.wait(lock, [this] { return running == 0; });
  }
};

bool ServiceController::isBusy() { return gBusy.load(); }

ServiceController::ServiceController(QObject* parent, int intervalMs)
    : m_gate(std::make_shared<WorkerGate>()),
      m_timer(new QTimer(parent)),
      m_timerContext(std::make_unique<QObject>()),
      m_interval(intervalMs) {
  m_timer->setTimerType(Qt::PreciseTimer);
  m_timer->setInterval(intervalMs);
  // The timer ticks into nothing until start() connects it.
}

ServiceController::~ServiceController() {
  QObject::disconnect(m_tickConnection);
  if (m_timer) m_timer->stop();
  // A running cycle still uses its callbacks and posts timer changes to m_timerContext.
  m_gate->waitUntilIdle();
  m_timerContext.reset();  // drops timer changes still queued for a controller that is gone
  delete m_timer.data();
}

ServiceController* ServiceController::setBusyHandler(BusyHandler handler) {
  m_busyHandler = std::move(handler);
  return this;
}

ServiceController* ServiceController::setStartStopHandler(StartStopHandler handler) {
  m_startStopHandler = std::move(handler);
  return this;
}

ServiceController* ServiceController::setCycleWork(CycleWork work) {
  m_cycleWork = std::move(work);
  return this;
}

ServiceController* ServiceController::start() {
  QObject::disconnect(m_tickConnection);  // starting again must not add a second tick handler
  if (m_timer) {
    m_tickConnection =
        QObject::connect(m_timer.data(), &QTimer::timeout, m_timerContext.get(), [this] { onTick(); });
    m_timer->start(m_interval);  // restarts the interval when already running
  }
  m_started = true;
  if (m_startStopHandler) m_startStopHandler(true);
  return this;
}

ServiceController* ServiceController::stop() {
  QObject::disconnect(m_tickConnection);
  if (m_timer) m_timer->stop();
  m_started = false;
  if (m_startStopHandler) m_startStopHandler(false);
  return this;
}

void ServiceController::scheduleNextTick(int ms) {
  if (m_started && m_timer && !gBusy.load()) m_timer->start(std::clamp(ms, 0, m_interval));
}

void ServiceController::onTick() {
  if (gBusy.load()) return;
  gBusy.store(true);
  reportBusy(m_busyHandler);

  std::shared_ptr<WorkerGate> gate = m_gate;
  gate->enter();
  // The worker gets its own copies of the callbacks, so setters on the UI thread never race it.
  // They are released inside runCycle(), before the gate lets the destructor go on.
  try {
    std::thread([this, gate, work = m_cycleWork, busyHandler = m_busyHandler]() mutable {
      runCycle(std::move(work), std::move(busyHandler));
      gate->leave();
    }).detach();
  } catch (...) {
    // No thread could be made: end the cycle here; the next tick tries again.
    gate->leave();
    gBusy.store(false);
    reportBusy(m_busyHandler);
  }
}

// Worker thread. The controller is alive throughout: its destructor waits for this to return.
void ServiceController::runCycle(CycleWork work, BusyHandler busyHandler) {
  gBusy.store(true);
  try {
    setTimerEnabled(false);
    if (work) work();
  } catch (...) {
    // A failed cycle is dropped; the next tick retries.
  }
  try {
    setTimerEnabled(true);
  } catch (...) {
  }
  gBusy.store(false);
  reportBusy(busyHandler);
}

// The timer belongs to the UI thread: the change is queued there, in order. Enabling restarts
// the interval, so the next tick comes one interval after the cycle ended.
void ServiceController::setTimerEnabled(bool enabled) {
  QMetaObject::invokeMethod(
      m_timerContext.get(),
      [this, enabled] {
        if (!m_timer) return;
        if (!enabled)
          m_timer->stop();
        else if (m_started)  // not after a stop()
          m_timer->start(m_interval);
      },
      Qt::QueuedConnection);
}

}  // namespace impresso
