#pragma once
// Tells systemd how the service does (sd_notify): ready once started, alive while it makes progress
// (a unit with WatchdogSec restarts a service that stops saying so), stopping at the end.
// Started any other way (no NOTIFY_SOCKET), each call does nothing.
#include <QString>

namespace impresso::systemd {

void notifyReady();
// statusLine: what `systemctl status` shows beside the unit until the next call.
void notifyAlive(const QString& statusLine);
void notifyStopping();

}  // namespace impresso::systemd
