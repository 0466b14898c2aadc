#pragma once
// Signs of life from a thread's long work: a server's answer, an order handled. A watchdog that
// hears them tells a slow cycle that moves from one that hangs.
#include <functional>

namespace impresso {

// Makes handler the calling thread's listener for progress until it goes (scopes nest). The
// handler runs on that thread, at every sign, so it must be cheap.
class WorkProgressScope {
 public:
  explicit WorkProgressScope(std::function<void()> handler);
  ~WorkProgressScope();
  WorkProgressScope(const WorkProgressScope&) = delete;
  WorkProgressScope& operator=(const WorkProgressScope&) = delete;

 private:
  std::function<void()> m_handler;
  const std::function<void()>* m_previous;
};

// Tells the calling thread's listener, if any, that the work moved on.
void reportProgress();

}  // namespace impresso
