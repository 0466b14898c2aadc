#pragma once
// A connection to a CUPS server for one call, bounded by a timeout: the server given as
// CUPS_SERVER takes it ("host", "host:port" or a socket path; empty: the default server).
// Each wait for the server's data looks every tenth of a second at the calling thread's stop
// (common/stop_request.h) and gives up once it is asked.
#include <cups/cups.h>

#include <QString>

namespace impresso {

class CupsConnection {
 public:
  // Throws SpoolerUnreachableError naming the server when it cannot be reached.
  CupsConnection(const QString& server, int timeoutMs);
  // A call the server answered counts as progress (common/work_progress.h).
  ~CupsConnection();
  CupsConnection(const CupsConnection&) = delete;
  CupsConnection& operator=(const CupsConnection&) = delete;

  http_t* http() const { return m_http; }
  // A wait ran out of time (or was stopped): the server is as good as unreachable.
  bool gaveUp() const { return m_gaveUp; }

 private:
  static int keepWaiting(http_t* http, void* self);

  http_t* m_http = nullptr;
  int m_timeoutMs = 0;
  int m_sliceMs = 0;
  int m_silentMs = 0;
  bool m_gaveUp = false;
};

}  // namespace impresso
