#pragma once
// The stored connection to the platform database and the store's domain. An id of 0 means that
// no connection has been stored yet.
#include <QString>

namespace impresso {

class TConn {
 public:
  qint32 id() const { return Fid; }
  void setId(qint32 v) { Fid = v; }
  const QString& port() const { return Fport; }
  void setPort(const QString& v) { Fport = v; }
  const QString& servername() const { return Fservername; }
  void setServername(const QString& v) { Fservername = v; }
  const QString& database() const { return Fdatabase; }
  void setDatabase(const QString& v) { Fdatabase = v; }
  const QString& username() const { return Fusername; }
  void setUsername(const QString& v) { Fusername = v; }
  const QString& password() const { return Fpassword; }
  void setPassword(const QString& v) { Fpassword = v; }
  const QString& domain() const { return Fdomain; }
  void setDomain(const QString& v) { Fdomain = v; }

 private:
  QString Fdomain;
  qint32 Fid = 0;
  QString Fport;
  QString Fdatabase;
  QString Fpassword;
  QString Fusername;
  QString Fservername;
};

}  // namespace impresso
