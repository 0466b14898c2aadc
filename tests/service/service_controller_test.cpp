// The controller with a short interval and a real event loop: ticks on this (the UI) thread,
// cycles on workers. Times are only compared as lower bounds and orderings, never as exact values.
#include "service/service_controller.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QObject>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

using impresso::ServiceController;

namespace {

// Runs the event loop for about ms milliseconds.
void pump(int ms) {
  QEventLoop loop;
  QTimer::singleShot(ms, &loop, &QEventLoop::quit);
  loop.exec();
}

// Runs the event loop until pred() holds; false after timeoutMs.
bool waitFor(const std::function<bool()>& pred, int timeoutMs = 20000) {
  QElapsedTimer t;
  t.start();
  while (!pred()) {
    if (t.elapsed() > timeoutMs) return false;
    pump(5);
  }
  return true;
}

struct Event {
  std::string what;
  qint64 at;
  std::thread::id thread;
  bool busy;
};

// What the callbacks saw, from whichever thread they ran on.
class EventLog {
 public:
  EventLog() { m_clock.start(); }
  qint64 now() const { return m_clock.elapsed(); }
  void add(const std::string& what) {
    std::lock_guard lock(m_mutex);
    m_events.push_back({what, m_clock.elapsed(), std::this_thread::get_id(), ServiceController::isBusy()});
  }
  std::vector<Event> events() const {
    std::lock_guard lock(m_mutex);
    return m_events;
  }
  std::vector<Event> only(const std::string& prefix) const {
    std::vector<Event> out;
    for (const Event& e : events())
      if (e.what.rfind(prefix, 0) == 0) out.push_back(e);
    return out;
  }
  std::vector<std::string> names(const std::string& prefix = "") const {
    std::vector<std::string> out;
    for (const Event& e : only(prefix)) out.push_back(e.what);
    return out;
  }
  int count(const std::string& what) const {
    int n = 0;
    for (const Event& e : events()) n += e.what == what;
    return n;
  }

 private:
  mutable std::mutex m_mutex;
  std::vector<Event> m_events;
  QElapsedTimer m_clock;
};

class ServiceControllerTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_FALSE(ServiceController::isBusy()); }
  void TearDown() override {
    controller.reset();
    EXPECT_FALSE(ServiceController::isBusy());
  }

  // A controller wired to the log; work is the cycle's work (none when empty).
  ServiceController* make(int intervalMs, std::function<void()> work) {
    controller = std::make_unique<ServiceController>(&parent, intervalMs);
    controller->setBusyHandler([this](bool busy) { log.add(busy ? "busy true" : "busy false"); })
        ->setStartStopHandler([this](bool started) { log.add(started ? "started true" : "started false"); });
    if (work) controller->setCycleWork(std::move(work));
    return controller.get();
  }
  bool waitCycles(int n) {
    return waitFor([&] { return log.count("busy false") >= n; });
  }

  // A lower bound with room for the timer's own rounding.
  static qint64 atLeast(int intervalMs) { return intervalMs * 9 / 10; }

  QObject parent;
  EventLog log;
  std::unique_ptr<ServiceController> controller;
  const std::thread::id uiThread = std::this_thread::get_id();
};

TEST_F(ServiceControllerTest, FirstCycleComesOneIntervalAfterStartOnAWorker) {
  const int interval = 300;
  make(interval, [this] { log.add("work"); });
  const qint64 started = log.now();
  controller->start();
  EXPECT_TRUE(controller->isStarted());
  EXPECT_EQ(log.names(), std::vector<std::string>({"started true"}));  // no cycle at start()
  ASSERT_TRUE(waitCycles(1));

  const std::vector<std::string> names = log.names();
  const std::vector<std::string> expected = {"started true", "busy true", "work", "busy false"};
  ASSERT_GE(names.size(), expected.size());
  EXPECT_EQ(std::vector<std::string>(names.begin(), names.begin() + 4), expected);
  const std::vector<Event> events = log.events();
  EXPECT_GE(events[1].at - started, atLeast(interval));
  EXPECT_EQ(events[1].thread, uiThread);  // the tick and its report run on the UI thread
  EXPECT_TRUE(events[1].busy);
  EXPECT_NE(events[2].thread, uiThread);  // the work runs on a worker
  EXPECT_TRUE(events[2].busy);
  EXPECT_EQ(events[3].thread, events[2].thread);
  EXPECT_FALSE(events[3].busy);
}

TEST_F(ServiceControllerTest, LongCycleNeverOverlapsAndTheNextTickFollowsItsEnd) {
  const int interval = 100;
  std::atomic<int> inside{0}, maxInside{0}, calls{0};
  std::atomic<bool> longStarted{false};
  make(interval, [&] {
    const int now = ++inside;
    if (now > maxInside) maxInside = now;
    log.add("work begin");
    if (calls++ == 0) {
      longStarted = true;
      std::this_thread::sleep_for(std::chrono::milliseconds(interval * 6));
    }
    log.add("work end");
    --inside;
  });
  controller->start();
  ASSERT_TRUE(waitFor([&] { return longStarted.load(); }));
  // Ticks while the cycle runs start nothing and report nothing.
  for (int i = 0; i < 3; ++i) controller->onTick();
  EXPECT_EQ(log.count("busy true"), 1);
  ASSERT_TRUE(waitCycles(3));
  controller->stop();
  ASSERT_TRUE(waitFor([] { return !ServiceController::isBusy(); }));

  EXPECT_EQ(maxInside.load(), 1);
  const std::vector<std::string> busyReports = log.names("busy");
  for (size_t i = 0; i < busyReports.size(); ++i)
    EXPECT_EQ(busyReports[i], i % 2 ? "busy false" : "busy true") << i;
  // Each tick comes at least one interval after the previous cycle's work ended.
  const std::vector<Event> events = log.events();
  qint64 lastEnd = -1;
  for (const Event& e : events) {
    if (e.what == "work end") lastEnd = e.at;
    if (e.what == "busy true" && lastEnd >= 0) {
      EXPECT_GE(e.at - lastEnd, atLeast(interval));
    }
  }
}

TEST_F(ServiceControllerTest, RaisingCycleIsDroppedAndTheServiceGoesOn) {
  const int interval = 100;
  std::atomic<int> calls{0};
  make(interval, [&] {
    const int n = calls++;
    log.add("work");
    if (n == 0) throw std::runtime_error("server gone");
    if (n == 1) throw 42;  // not even an exception class
  });
  controller->start();
  ASSERT_TRUE(waitCycles(3));
  controller->stop();
  ASSERT_TRUE(waitFor([] { return !ServiceController::isBusy(); }));

  const std::vector<std::string> names = log.names();
  const std::vector<std::string> expected = {"started true", "busy true", "work",       "busy false",
                                             "busy true",    "work",      "busy false", "busy true",
                                             "work",         "busy false"};
  ASSERT_GE(names.size(), expected.size());
  EXPECT_EQ(std::vector<std::string>(names.begin(), names.begin() + expected.size()), expected);
  EXPECT_FALSE(controller->isStarted());
  EXPECT_EQ(log.names("started"), std::vector<std::string>({"started true", "started false"}));
}

TEST_F(ServiceControllerTest, StartAgainRestartsTheInterval) {
  const int interval = 1500;
  make(interval, [this] { log.add("work"); });
  qint64 restarted = 0;
  // The wait before the second start() is a third of the interval; should a loaded machine stretch
  // it past a whole interval, the first tick has come already and the round is done again.
  for (int attempt = 0; attempt < 3; ++attempt) {
    controller->stop();
    ASSERT_TRUE(waitFor([] { return !ServiceController::isBusy(); }));
    const int before = log.count("busy true");
    controller->start();
    pump(interval / 3);
    restarted = log.now();
    controller->start();
    if (log.count("busy true") == before) break;
    restarted = -1;
  }
  ASSERT_GE(restarted, 0) << "the event loop never ran on time";
  const int before = log.count("busy true");
  ASSERT_TRUE(waitFor([&] { return log.count("busy true") > before; }));
  EXPECT_GE(log.only("busy true").back().at - restarted, atLeast(interval));
  const std::vector<std::string> startStop = log.names("started");
  ASSERT_GE(startStop.size(), 2u);
  EXPECT_EQ(startStop[startStop.size() - 1], "started true");
  EXPECT_EQ(startStop[startStop.size() - 2], "started true");  // told again, though started
}

TEST_F(ServiceControllerTest, WithoutWorkEachTickStillSetsAndClearsTheBusyFlag) {
  make(100, nullptr);
  controller->start();
  ASSERT_TRUE(waitCycles(2));
  controller->stop();
  ASSERT_TRUE(waitFor([] { return !ServiceController::isBusy(); }));
  const std::vector<Event> busyReports = log.only("busy");
  ASSERT_GE(busyReports.size(), 4u);
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(busyReports[i].what, i % 2 ? "busy false" : "busy true");
    EXPECT_EQ(busyReports[i].busy, i % 2 == 0);  // each report tells the flag's value
  }
}

TEST_F(ServiceControllerTest, NextTickCanComeSoonerOnceAndTheIntervalStays) {
  const int interval = 60000;
  make(interval, [this] { log.add("work"); });
  controller->start();
  controller->scheduleNextTick(50);
  ASSERT_TRUE(waitCycles(1));
  // Back to the interval: no second cycle follows soon after.
  QElapsedTimer quiet;
  quiet.start();
  while (quiet.elapsed() < 500) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  EXPECT_EQ(log.count("work"), 1);
  EXPECT_EQ(controller->interval(), interval);

  // Not while stopped.
  controller->stop();
  controller->scheduleNextTick(0);
  QCoreApplication::processEvents(QEventLoop::AllEvents, 100);
  EXPECT_EQ(log.count("work"), 1);
}

TEST_F(ServiceControllerTest, StopEndsTheTicks) {
  const int interval = 100;
  make(interval, [this] { log.add("work"); });
  controller->start();
  ASSERT_TRUE(waitCycles(1));
  // The worker re-enables the timer through the event loop; let that happen, then stop.
  ASSERT_TRUE(waitFor([] { return !ServiceController::isBusy(); }));
  pump(10);
  controller->stop()->stop();
  const int cycles = log.count("busy true");
  pump(interval * 5);
  EXPECT_EQ(log.count("busy true"), cycles);
  EXPECT_FALSE(controller->isStarted());
  EXPECT_EQ(log.names("started"),
            std::vector<std::string>({"started true", "started false", "started false"}));
  // And it starts again.
  controller->start();
  ASSERT_TRUE(waitCycles(cycles + 1));
}

TEST_F(ServiceControllerTest, ReleasingDuringACycleWaitsForItAndFreesTheTimer) {
  std::atomic<bool> inWork{false};
  make(100, [&] {
    inWork = true;
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    log.add("work end");
  });
  EXPECT_EQ(parent.findChildren<QTimer*>().size(), 1);
  controller->start();
  ASSERT_TRUE(waitFor([&] { return inWork.load(); }));
  controller.reset();
  // The cycle had finished, report included, before the controller was gone.
  EXPECT_EQ(log.names(), std::vector<std::string>({"started true", "busy true", "work end", "busy false"}));
  EXPECT_FALSE(ServiceController::isBusy());
  EXPECT_TRUE(parent.findChildren<QTimer*>().isEmpty());
  pump(50);  // the worker's queued timer change is dropped, not run on a dead controller
}

TEST_F(ServiceControllerTest, OwnerReleasedFirstTakesTheTimerWithIt) {
  auto owner = std::make_unique<QObject>();
  controller = std::make_unique<ServiceController>(owner.get(), 100);
  controller->start();
  owner.reset();
  controller->stop()->start();  // no timer left: nothing ticks, nothing breaks
  pump(300);
  EXPECT_FALSE(ServiceController::isBusy());
}

}  // namespace
