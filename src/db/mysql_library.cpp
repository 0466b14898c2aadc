/*
 * Sets up the MariaDB client library once per process and once per worker thread.
 */
#include "db/mysql_library.h"

#include <mysql.h>

#include <mutex>

#include "common/error.h"
#include "db/login_plugins.h"

namespace impresso {

void initMysqlLibrary() {
  static std::once_flag once;
  std::call_once(once, [] {
    // mysql_init() would do this lazily, but not thread-safely.
    if (mysql_library_init(0, nullptr, nullptr) != 0)
      throw Error(QStringLiteral("Não foi possível iniciar a biblioteca cliente do MySQL"));
    // If the library's set-up throws, call_once leaves the flag unset, so the next call tries the
    // whole set-up again.
    registerLoginPluginGuards();
  });
}

MysqlThreadScope::MysqlThreadScope() {
  initMysqlLibrary();
  mysql_thread_init();
}

MysqlThreadScope::~MysqlThreadScope() { mysql_thread_end(); }

}  // namespace impresso
