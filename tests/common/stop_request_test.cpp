// The waits a stop must reach: a poll on a socket that never speaks gives up within a moment of
// the stop asked from another thread, keeps its full timeout without one, and answers at once
// (telling the thread's progress listener) when data comes, also after the stop.
#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QElapsedTimer>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <future>
#include <thread>

#include "common/stop_request.h"
#include "common/work_progress.h"

using namespace impresso;
using namespace std::chrono_literals;

namespace {

class SocketPair {
 public:
  SocketPair() { EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, m_fds), 0); }
  ~SocketPair() {
    ::close(m_fds[0]);
    ::close(m_fds[1]);
  }
  int quiet() const { return m_fds[0]; }
  void speak() const { EXPECT_EQ(::write(m_fds[1], "x", 1), 1); }

 private:
  int m_fds[2] = {-1, -1};
};

TEST(StopRequestTest, WaitsGiveUpWhenTheirThreadIsAskedToStop) {
  SocketPair sockets;
  StopRequest stop;
  QElapsedTimer asked;
  auto wait = std::async(std::launch::async, [&] {
    const StopRequestScope scope(stop);
    const int rc = pollUnlessStopped(sockets.quiet(), POLLIN, 30000);
    return std::pair{rc, errno};
  });
  std::this_thread::sleep_for(200ms);
  asked.start();
  stop.request();
  const auto [rc, error] = wait.get();
  // The grace, then the next look.
  EXPECT_GE(asked.elapsed(), kStopGrace.count() - 50);
  EXPECT_LT(asked.elapsed(), kStopGrace.count() + 500);
  EXPECT_EQ(rc, -1);
  EXPECT_EQ(error, EINTR);

  // The same stop on another thread, without its scope, is none of this wait's business.
  QElapsedTimer waited;
  waited.start();
  EXPECT_EQ(pollUnlessStopped(sockets.quiet(), POLLIN, 300), 0);
  EXPECT_GE(waited.elapsed(), 290);

  // A sleep hears it too; a stop cleared lets the next work wait again.
  {
    const StopRequestScope scope(stop);
    EXPECT_TRUE(stopRequested());
    EXPECT_FALSE(sleepUnlessStopped(10s));
    EXPECT_THROW(throwIfStopRequested(), StoppedError);
    stop.clear();
    EXPECT_TRUE(sleepUnlessStopped(50ms));
    EXPECT_NO_THROW(throwIfStopRequested());
  }
  EXPECT_FALSE(stopRequested());
}

TEST(StopRequestTest, AnAnswerEndsTheWaitAsProgress) {
  SocketPair sockets;
  StopRequest stop;
  int progress = 0;
  const StopRequestScope scope(stop);
  const WorkProgressScope listener([&] { ++progress; });
  std::thread speaker([&] {
    std::this_thread::sleep_for(150ms);
    sockets.speak();
  });
  QElapsedTimer waited;
  waited.start();
  EXPECT_EQ(pollUnlessStopped(sockets.quiet(), POLLIN, 30000), 1);
  speaker.join();
  EXPECT_LT(waited.elapsed(), 5000);
  EXPECT_EQ(progress, 1);
  EXPECT_TRUE(isStopped(StoppedError()));

  // Past the grace, a call whose answer is there still gets it: only silence is given up.
  char byte = 0;
  ASSERT_EQ(::read(sockets.quiet(), &byte, 1), 1);
  stop.request();
  std::this_thread::sleep_for(kStopGrace);
  sockets.speak();
  EXPECT_EQ(pollUnlessStopped(sockets.quiet(), POLLIN, 30000), 1);
  ASSERT_EQ(::read(sockets.quiet(), &byte, 1), 1);
  EXPECT_EQ(pollUnlessStopped(sockets.quiet(), POLLIN, 30000), -1);
}

}  // namespace
