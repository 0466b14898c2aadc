#pragma once
// A stop asked from another thread and heard inside the waits of the thread doing the work.
//
// While a StopRequestScope is in force on a thread, its network waits (the database's, the
// certificate read, the print server's calls) look at the stop every tenth of a second and give
// up once it is asked and they have waited a moment, instead of at their timeout: a service asked to stop is off within a
// moment whatever a silent server does. Without a scope a wait simply runs to its timeout.
#include <atomic>
#include <QtGlobal>
#include <chrono>
#include <exception>

#include "common/error.h"

namespace impresso {

// How often a wait looks at the stop.
inline constexpr std::chrono::milliseconds kStopPollSlice{100};
// How long after a stop the waits still give their servers to answer: the call in hand (an
// order's marking) usually ends as it would have, and the stop stays well within two seconds.
inline constexpr std::chrono::milliseconds kStopGrace{500};

class StopRequest {
 public:
  // The first request counts: its time starts the grace of the waits in hand.
  void request() noexcept;
  void clear() noexcept { m_requestedAt.store(0); }
  bool isRequested() const noexcept { return m_requestedAt.load() != 0; }
  // Asked at least kStopGrace ago.
  bool isGraceOver() const noexcept;

 private:
  std::atomic<qint64> m_requestedAt{0};  // steady clock, in ms (never 0 once asked); 0: not asked
};

// Makes stop the calling thread's stop until it goes (scopes nest).
class StopRequestScope {
 public:
  explicit StopRequestScope(const StopRequest& stop) noexcept;
  ~StopRequestScope();
  StopRequestScope(const StopRequestScope&) = delete;
  StopRequestScope& operator=(const StopRequestScope&) = delete;

 private:
  const StopRequest* m_previous;
};

// The work was given up because a stop was asked: nothing failed.
class StoppedError : public Error {
 public:
  StoppedError();
};

inline bool isStopped(const std::exception& e) noexcept {
  return dynamic_cast<const StoppedError*>(&e) != nullptr;
}

// True when the calling thread's work was asked to stop.
bool stopRequested() noexcept;
// True when it was asked at least kStopGrace ago: a wait still silent then is given up.
bool stopGraceOver() noexcept;
// Throws StoppedError when it was.
void throwIfStopRequested();


// poll() on one descriptor for at most timeoutMs (negative: no limit), giving up once the
// calling thread's stop grace is over (stopGraceOver()). Returns as poll() does; -1 with errno
// EINTR when stopped.
int pollUnlessStopped(int fd, short events, int timeoutMs);
// Sleeps for the time, or less when a stop is asked; false when it was.
bool sleepUnlessStopped(std::chrono::milliseconds time);

}  // namespace impresso
