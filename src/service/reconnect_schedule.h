#pragma once
// When the service tries the database again after a failed connect: at each tick at first, then
// less and less often, at most every kMaxWaitTicks ticks (once a minute at the service's 10 s).
#include <algorithm>

namespace impresso {

class ReconnectSchedule {
 public:
  static constexpr int kMaxWaitTicks = 6;

  // Called once per tick; true when this tick should try to connect.
  bool isDue() {
    if (m_ticksToWait > 0) {
      --m_ticksToWait;
      return false;
    }
    return true;
  }
  void failed() {
    ++m_failures;
    // 0, 1, 3, 5, 5... ticks skipped: tries at ticks 1, 2, 4, 8, 14, 20...
    m_ticksToWait = std::min(m_failures == 1 ? 0 : (1 << (m_failures - 1)) - 1, kMaxWaitTicks - 1);
  }
  void succeeded() {
    m_failures = 0;
    m_ticksToWait = 0;
  }
  int failures() const { return m_failures; }

 private:
  int m_failures = 0;
  int m_ticksToWait = 0;
};

}  // namespace impresso
