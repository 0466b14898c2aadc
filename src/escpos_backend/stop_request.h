#pragma once
// The scheduler stops a job (a cancel, a queue stopped, cupsd ending) with SIGTERM. The handler
// only sets a flag; every wait of the backend is cut into slices of at most kStopCheckMs and looks
// at the flag between them, so a stop is seen within that time even when the signal came just
// before a wait began.

namespace impresso::escpos {

inline constexpr int kStopCheckMs = 200;

void installStopHandler();
bool stopRequested();

}  // namespace impresso::escpos
