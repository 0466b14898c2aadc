#pragma once
// A connection to a CUPS server for one call, bounded by a timeout: the server given as
// CUPS_SERVER takes it ("host", "host:port" or a socket path; empty: the default server).
#include <cups/cups.h>

#include <QString>

namespace impresso {

class CupsConnection {
 public:
  // Throws Error naming the server when it cannot be reached.
  CupsConnection(const QString& server, int timeoutMs);
  ~CupsConnection() { httpClose(m_http); }
  CupsConnection(const CupsConnection&) = delete;
  CupsConnection& operator=(const CupsConnection&) = delete;

  http_t* http() const { return m_http; }

 private:
  http_t* m_http = nullptr;
};

}  // namespace impresso
