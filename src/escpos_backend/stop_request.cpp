#include "escpos_backend/stop_request.h"

#include <csignal>

namespace impresso::escpos {

namespace {

volatile std::sig_atomic_t gStop = 0;

void onStop(int) { gStop = 1; }

}  // namespace

void installStopHandler() {
  // No SA_RESTART: a wait under way ends at once with EINTR.
  struct sigaction action {};
  action.sa_handler = onStop;
  sigemptyset(&action.sa_mask);
  sigaction(SIGTERM, &action, nullptr);
  std::signal(SIGPIPE, SIG_IGN);
}

bool stopRequested() { return gStop != 0; }

}  // namespace impresso::escpos
