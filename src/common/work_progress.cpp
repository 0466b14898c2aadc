/*
 * Each scope points the thread's handler slot at its own handler and restores the previous one
 * when it ends; reportProgress() calls the innermost handler.
 */
#include "common/work_progress.h"

namespace impresso {

namespace {
thread_local const std::function<void()>* tProgressHandler = nullptr;
}  // namespace

WorkProgressScope::WorkProgressScope(std::function<void()> handler)
    : m_handler(std::move(handler)), m_previous(tProgressHandler) {
  tProgressHandler = &m_handler;
}

WorkProgressScope::~WorkProgressScope() { tProgressHandler = m_previous; }

void reportProgress() {
  if (tProgressHandler && *tProgressHandler) (*tProgressHandler)();
}

}  // namespace impresso
