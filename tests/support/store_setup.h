#pragma once
// A store set up in the working directory the way a technician leaves it, for the tests that run
// the built program there.
#include <QString>
#include <stdexcept>

#include "settings/local_settings.h"
#include "support/test_mariadb.h"

namespace testsupport {

// Stores the connection in the working directory's settings database by the program's own code,
// as a technician's "Gravar" does.
inline void storeConnection(impresso::ConnectionSettings connection) {
  impresso::LocalSettings settings;
  settings.open();
  settings.saveConnection([&](impresso::ConnectionSettings& stored) {
    connection.id = stored.id;
    stored = connection;
    return true;
  });
}

// A waiting order of the store (accepted, not printed) whose receipt shows its code.
inline int insertWaitingOrder(const TestDatabase& db, int storeId, const QString& code) {
  return db.insertOrder(
      {QStringLiteral("code='%1'").arg(code), QStringLiteral("company_id=%1").arg(storeId),
       QStringLiteral("user_company_id=3"), QStringLiteral("status=1"), QStringLiteral("printed=0"),
       QStringLiteral("delivery_type=1"), QStringLiteral("date_created=NOW()"),
       QStringLiteral("order_data='{\"customerName\":\"Maria\",\"cart\":[{\"amount\":1,\"price\":30,"
                      "\"item\":[{\"id\":\"1\",\"name\":\"Pizza\"}]}]}'")});
}

}  // namespace testsupport
