/*
 * Turns a database failure into the text shown in the log and message boxes. mysqlErrorLead maps a
 * few client and server error numbers to a Portuguese lead, and databaseErrorText puts that lead
 * before the exception's own text.
 */
#include <errmsg.h>
#include <mysqld_error.h>

#include "db/mysql_error.h"

namespace impresso {
namespace {

// MySQL's and MariaDB's "insecure transport prohibited" (require_secure_transport=ON).
constexpr unsigned int kSecureTransportRequired = 3159;

}  // namespace

QString mysqlErrorLead(unsigned int code) {
  switch (code) {
    case CR_CONNECTION_ERROR:
    case CR_CONN_HOST_ERROR:
      return QStringLiteral("Não foi possível conectar ao servidor do banco de dados");
    case CR_UNKNOWN_HOST:
      return QStringLiteral("Servidor do banco de dados não encontrado (nome desconhecido)");
    case ER_ACCESS_DENIED_ERROR:
    case ER_ACCESS_DENIED_NO_PASSWORD_ERROR:
      return QStringLiteral("Acesso negado: usuário ou senha recusados pelo servidor");
    case ER_DBACCESS_DENIED_ERROR:
      return QStringLiteral("Acesso negado: o usuário não tem permissão neste banco de dados");
    case ER_BAD_DB_ERROR:
      return QStringLiteral("Banco de dados não encontrado no servidor");
    case ER_TABLEACCESS_DENIED_ERROR:
    case ER_COLUMNACCESS_DENIED_ERROR:
    case ER_SPECIFIC_ACCESS_DENIED_ERROR:
      return QStringLiteral("Permissão negada ao usuário do banco de dados");
    case CR_SSL_CONNECTION_ERROR:
    case kSecureTransportRequired:
    case ER_NO_SECURE_TRANSPORTS_CONFIGURED:
      return QStringLiteral("Falha na conexão segura (TLS)");
    // Any unlisted code gets an empty lead, which databaseErrorText reads as "leave the text as it
    // is".
    default:
      return {};
  }
}

QString databaseErrorText(const std::exception& e) {
  const QString text = errorText(e);
  // Exceptions that are not MysqlError get no lead and come back as errorText gives them.
  const auto* mysql = dynamic_cast<const MysqlError*>(&e);
  // A changed certificate already says what happened, in Portuguese.
  if (!mysql || dynamic_cast<const CertificateChangedError*>(&e)) return text;
  const QString lead = mysqlErrorLead(mysql->code());
  // A text that already begins with the lead is returned unchanged, so the lead never appears
  // twice. Code ER_BAD_DB_ERROR with text "Unknown database 'x'" gives "Banco de dados não
  // encontrado no servidor: Unknown database 'x'".
  if (lead.isEmpty() || text.startsWith(lead)) return text;
  return lead + QStringLiteral(": ") + text;
}

}  // namespace impresso
