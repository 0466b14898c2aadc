/*
 * Cooperative stopping for blocking work. A StopRequest records once, on the steady clock, when a
 * stop was asked, and a StopRequestScope makes it the calling thread's current one. The free
 * functions read that thread-local pointer, so they see a stop only inside a scope. The wait
 * helpers wait in short slices and check it between slices.
 */
#include "common/stop_request.h"

#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <thread>

#include "common/work_progress.h"

namespace impresso {

namespace {

thread_local const StopRequest* tCurrentStop = nullptr;

using Clock = std::chrono::steady_clock;

}  // namespace

namespace {

qint64 steadyMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch()).count();
}

}  // namespace

void StopRequest::request() noexcept {
  qint64 notAsked = 0;
  // Only the first call stores a time. The time is at least 1 because 0 means not requested.
  m_requestedAt.compare_exchange_strong(notAsked, std::max<qint64>(steadyMs(), 1));
}

bool StopRequest::isGraceOver() const noexcept {
  const qint64 at = m_requestedAt.load();
  return at != 0 && steadyMs() - at >= kStopGrace.count();
}

// Scopes nest: each remembers the previous pointer and its destructor restores it, so scopes must
// end in reverse order on the same thread.
StopRequestScope::StopRequestScope(const StopRequest& stop) noexcept : m_previous(tCurrentStop) {
  tCurrentStop = &stop;
}

StopRequestScope::~StopRequestScope() { tCurrentStop = m_previous; }

StoppedError::StoppedError() : Error(QStringLiteral("Interrompido: o serviço está parando")) {}

bool stopRequested() noexcept { return tCurrentStop && tCurrentStop->isRequested(); }

bool stopGraceOver() noexcept { return tCurrentStop && tCurrentStop->isGraceOver(); }

void throwIfStopRequested() {
  if (stopRequested()) throw StoppedError();
}

int pollUnlessStopped(int fd, short events, int timeoutMs) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(std::max(timeoutMs, 0));
  pollfd p{fd, events, 0};
  // A server that answers within the grace is heard even after the stop: the call in hand ends
  // as it would have, only silence is given up.
  for (;;) {
    int slice = int(kStopPollSlice.count());
    if (timeoutMs >= 0) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      slice = int(std::clamp<long long>(left, 0, slice));
    }
    const int rc = ::poll(&p, 1, slice);
    if (rc > 0) {
      if (events & POLLIN) reportProgress();  // the other end answers
      return rc;
    }
    // An interrupted poll just retries; a negative timeoutMs means there is no deadline.
    if (rc < 0 && errno != EINTR) return rc;
    if (rc == 0 && timeoutMs >= 0 && Clock::now() >= deadline) return 0;
    // Within the grace a requested stop does not cut the wait. After it, the call fails as if
    // interrupted.
    if (stopGraceOver()) {
      errno = EINTR;
      return -1;
    }
  }
}

bool sleepUnlessStopped(std::chrono::milliseconds time) {
  const auto deadline = Clock::now() + time;
  for (;;) {
    // Unlike polling, the sleep ends as soon as a stop is asked, with no grace.
    if (stopRequested()) return false;
    const auto left = deadline - Clock::now();
    if (left <= Clock::duration::zero()) return true;
    std::this_thread::sleep_for(std::min<Clock::duration>(left, kStopPollSlice));
  }
}

}  // namespace impresso
