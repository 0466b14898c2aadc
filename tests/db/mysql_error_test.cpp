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

namespace {

// The technician reads the cause in Portuguese and still has the server's words for support.
TEST(MysqlErrorTest, CommonErrorsReadInPortugueseWithTheClientTextAfter) {
  const struct {
    unsigned int code;
    const char* lead;
  } cases[] = {
      {2002, "Não foi possível conectar"},
      {2003, "Não foi possível conectar"},
      {2005, "Servidor do banco de dados não encontrado"},
      {1045, "Acesso negado: usuário ou senha"},
      {1044, "Acesso negado: o usuário não tem permissão"},
      {1049, "Banco de dados não encontrado"},
      {1142, "Permissão negada"},
      {2026, "Falha na conexão segura (TLS)"},
      {3159, "Falha na conexão segura (TLS)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    const QString text = databaseErrorText(MysqlError(c.code, QStringLiteral("client says why")));
    EXPECT_TRUE(text.startsWith(QString::fromUtf8(c.lead))) << text.toStdString();
    EXPECT_TRUE(text.endsWith(QStringLiteral(": client says why"))) << text.toStdString();
  }
}

TEST(MysqlErrorTest, OtherFailuresKeepTheirOwnText) {
  EXPECT_EQ(databaseErrorText(MysqlError(1064, QStringLiteral("syntax"))), QStringLiteral("syntax"));
  EXPECT_EQ(databaseErrorText(Error(QStringLiteral("x"))), QStringLiteral("x"));
  const CertificateChangedError changed(QStringLiteral("AA"), QStringLiteral("BB"));
  EXPECT_EQ(databaseErrorText(changed), errorText(changed));
}

}  // namespace
