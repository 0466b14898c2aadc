// The kind of a failure of the remote connection: what decides between connecting again and
// reporting a refused statement.
#include "db/mysql_error.h"

#include <gtest/gtest.h>

#include <stdexcept>

using namespace impresso;

namespace {

TEST(MysqlErrorTest, ClientAndServerCodesGiveTheirKind) {
  const struct {
    unsigned int code;
    ErrorKind kind;
  } cases[] = {
      {2006, ErrorKind::ConnectionLost},   // server gone
      {2013, ErrorKind::ConnectionLost},   // lost during a query
      {2002, ErrorKind::ConnectionLost},   // no socket
      {2003, ErrorKind::ConnectionLost},   // cannot connect
      {1927, ErrorKind::ConnectionLost},   // connection killed
      {1064, ErrorKind::DatabaseRefused},  // syntax
      {1045, ErrorKind::DatabaseRefused},  // access denied
      {1146, ErrorKind::DatabaseRefused},  // no such table
      {2026, ErrorKind::DatabaseRefused},  // TLS refused
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    const MysqlError error(c.code, QStringLiteral("x"));
    EXPECT_EQ(error.kind(), c.kind);
    EXPECT_EQ(isConnectionLost(error), c.kind == ErrorKind::ConnectionLost);
  }
}

TEST(MysqlErrorTest, OnlyALostSessionCountsAsLost) {
  EXPECT_FALSE(isConnectionLost(Error(QStringLiteral("O servidor encerrou a sessão"))));
  EXPECT_FALSE(isConnectionLost(std::runtime_error("lost")));
  EXPECT_TRUE(isConnectionLost(Error(ErrorKind::ConnectionLost, QStringLiteral("x"))));
}

}  // namespace
