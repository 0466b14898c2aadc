#pragma once
// Process- and thread-level set-up of the MariaDB client library.

namespace impresso {

// Initialises the client library once per process (safe to call from any thread, any number of
// times). Every connection calls it before its first use.
void initMysqlLibrary();

// Held by a worker thread for as long as it uses a connection: the client library keeps
// per-thread state that must be set up before and released after.
class MysqlThreadScope {
 public:
  MysqlThreadScope();
  ~MysqlThreadScope();
  MysqlThreadScope(const MysqlThreadScope&) = delete;
  MysqlThreadScope& operator=(const MysqlThreadScope&) = delete;
};

}  // namespace impresso
