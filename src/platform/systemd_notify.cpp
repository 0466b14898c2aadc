#include "platform/systemd_notify.h"

#include <systemd/sd-daemon.h>

namespace impresso::systemd {
namespace {

// unset_environment 0: the variable stays for the later calls. A failure to reach systemd is not
// the service's: it goes on printing, and systemd's own timeout tells the technician.
void notify(const QByteArray& state) { sd_notify(0, state.constData()); }

}  // namespace

void notifyReady() { notify("READY=1"); }

void notifyAlive(const QString& statusLine) {
  QString line = statusLine;
  line.replace(u'\n', u' ');
  notify("WATCHDOG=1\nSTATUS=" + line.toUtf8());
}

void notifyStopping() { notify("STOPPING=1"); }

}  // namespace impresso::systemd
