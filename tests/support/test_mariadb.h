#pragma once
// Access to the private MariaDB server started by scripts/services/mariadb-start, for setting up
// and inspecting test databases. Without the server's environment the test fails (never skips).
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

#include "settings/connection_settings.h"

namespace testsupport {

struct MariaDbParams {
  QString host, socket, user, password, dir;
  int port = 0;
};

// The server's parameters from IMPRESSO_TEST_MYSQL_*; throws when the server is not configured.
MariaDbParams mariaDbParams();

// One fresh database holding the platform tables (tests/fixtures/platform_schema.sql), dropped
// when the object goes away.
class TestDatabase {
 public:
  TestDatabase();
  ~TestDatabase();
  TestDatabase(const TestDatabase&) = delete;
  TestDatabase& operator=(const TestDatabase&) = delete;

  const QString& name() const { return m_name; }
  const MariaDbParams& params() const { return m_params; }
  // The connection settings of this database as the test user, over TCP.
  impresso::ConnectionSettings connectionSettings() const;
  // Runs one or more statements separated by ";" (multi-statement), throws on error.
  void exec(const QString& sql) const;
  // First column of every row of the statement; NULL reads as std::nullopt.
  std::vector<std::optional<QString>> column(const QString& sql) const;
  // First column of the first row ("" when NULL or no row).
  QString scalar(const QString& sql) const;
  // Inserts one orders row from column=value pairs (values are SQL literals) and returns its id.
  int insertOrder(const QStringList& assignments) const;

 private:
  MariaDbParams m_params;
  QString m_name;
};

// Stops and starts the server again on the same port (for recovery tests).
void stopMariaDb();
void startMariaDb();
// Kills every connection of the given user except the caller's (server-side disconnect).
void killConnections(const QString& user);

}  // namespace testsupport
