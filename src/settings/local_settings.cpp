#include "settings/local_settings.h"

#include <build_config.h>
#include <sqlite3.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <QTemporaryFile>
#include <filesystem>
#include <system_error>

#include "common/error.h"
#include "common/text.h"
#include "db/sqlite_database.h"
#include "settings/color_text.h"

namespace impresso {

const QString LocalSettings::kSchema = QStringLiteral(
    "CREATE TABLE IF NOT EXISTS conn ( id integer PRIMARY KEY, port TEXT, servername TEXT, database TEXT, "
    "username TEXT, password TEXT, domain TEXT ); CREATE TABLE IF NOT EXISTS partner ( id integer PRIMARY "
    "KEY, "
    "color TEXT, logo TEXT, base64 TEXT ); ");

namespace {

QString native(const QString& path) { return QDir::toNativeSeparators(path); }

std::filesystem::path fsPath(const QString& path) {
#ifdef _WIN32
  return std::filesystem::path(path.toStdWString());
#else
  return std::filesystem::path(QFile::encodeName(path).toStdString());
#endif
}

// SQLite's own text, with a plain explanation in front for the causes a technician meets.
QString describe(const SqliteError& e) {
  switch (e.code()) {
    case SQLITE_NOTADB:
      return QStringLiteral("o arquivo não pôde ser decifrado com a senha do banco ou está danificado (%1)")
          .arg(e.cause());
    case SQLITE_CORRUPT:
      return QStringLiteral("o arquivo está danificado (%1)").arg(e.cause());
    case SQLITE_CANTOPEN:
      return QStringLiteral("o arquivo não pôde ser aberto (%1)").arg(e.cause());
    case SQLITE_READONLY:
    case SQLITE_PERM:
      return QStringLiteral("o arquivo ou a pasta não permite gravação (%1)").arg(e.cause());
    default:
      return e.cause();
  }
}

// Columns that came after the first releases: a file without them gets them with their defaults
// (TLS not required, no certificate trusted yet), its rows untouched, so that an installation
// keeps connecting.
void addLaterColumns(SqliteDatabase& db) {
  const struct {
    const char* name;
    const char* definition;
  } later[] = {
      {"tls_required", "ALTER TABLE conn ADD COLUMN tls_required INTEGER NOT NULL DEFAULT 0;"},
      {"tls_fingerprint", "ALTER TABLE conn ADD COLUMN tls_fingerprint TEXT NOT NULL DEFAULT '';"},
  };
  QStringList present;
  const auto columns = db.query(QStringLiteral("PRAGMA table_info(conn)"));
  for (columns->first(); !columns->eof(); columns->next()) present << columns->text(QStringLiteral("name"));
  for (const auto& column : later)
    if (!present.contains(QLatin1String(column.name))) db.exec(QLatin1String(column.definition));
}

}  // namespace

void encryptFileInPlace(const QString& path, const QByteArray& key) {
  if (!QFileInfo::exists(path)) {
    SqliteDatabase db(path, key, SqliteDatabase::Mode::OpenOrCreate);
    // A keyed database stays an empty file until a page is written.
    db.exec(QStringLiteral("PRAGMA user_version = 0;"));
    return;
  }

  const QFileInfo info(path);
  QString tempPath;
  {
    SqliteDatabase plain(path, QByteArray(), SqliteDatabase::Mode::OpenExisting);
    // Fails with SQLITE_NOTADB when the file is already encrypted (or is no database at all).
    plain.exec(QStringLiteral("SELECT count(*) FROM sqlite_master;"));

    // The copy goes next to the file, so that the final rename stays on one file system.
    QTemporaryFile temp(info.absolutePath() + QLatin1Char('/') + info.fileName() + QStringLiteral(".XXXXXX"));
    temp.setAutoRemove(false);
    if (!temp.open())
      throw Error(QStringLiteral("Não foi possível criar um arquivo temporário ao lado de \"%1\": %2")
                      .arg(native(path), temp.errorString()));
    tempPath = temp.fileName();
    temp.close();
    try {
      plain.prepare(QStringLiteral("ATTACH DATABASE :file AS encrypted KEY :key;"))
          .bind(QStringLiteral(":file"), tempPath)
          .bind(QStringLiteral(":key"), QString::fromUtf8(key))
          .execute();
      plain.exec(QStringLiteral("SELECT sqlcipher_export('encrypted'); DETACH DATABASE encrypted;"));
    } catch (...) {
      QFile::remove(tempPath);
      throw;
    }
  }
  std::error_code ec;
  std::filesystem::rename(fsPath(tempPath), fsPath(path), ec);
  if (ec) {
    QFile::remove(tempPath);
    throw Error(QStringLiteral("Não foi possível substituir \"%1\" pela cópia cifrada: %2")
                    .arg(native(path), QString::fromLocal8Bit(ec.message().c_str())));
  }
}

LocalSettings::LocalSettings() = default;

LocalSettings::~LocalSettings() { close(); }

void LocalSettings::close() {
  m_db.reset();
  m_connection.reset();
}

void LocalSettings::open() {
  close();
  m_color = 0;
  m_icon.clear();
  m_logo.clear();
  m_openError.clear();
  try {
    openSteps();
  } catch (const std::exception& e) {
    m_openError = errorText(e);  // for the messages of later reads
    throw;
  }
}

void LocalSettings::openSteps() {
  const QByteArray key(build::kDbPassword);
  const QDir dir = QDir::current();
  const QString companion = dir.absoluteFilePath(QString::fromLatin1(kCompanionFile));
  const QString legacy = dir.absoluteFilePath(QString::fromLatin1(kLegacyFile));
  const QString settings = dir.absoluteFilePath(QString::fromLatin1(kSettingsFile));

  bool firstStart = !QFileInfo::exists(companion);

  // Take-over of an earlier release's file; its rows are not read. A file that is already
  // encrypted (or cannot be renamed) is left as it is.
  if (firstStart && QFileInfo::exists(legacy)) {
    try {
      encryptFileInPlace(legacy, key);
    } catch (const std::exception&) {
    }
    QFile::rename(legacy, companion);
    firstStart = false;
  }

  // SQLite reports a directory it cannot write to only as "unable to open database file";
  // creating the empty file ourselves gives the system's reason. A link in its place (one left
  // dangling in a shared folder too) is refused when the file is opened.
  if (!QFileInfo(settings).isSymLink() && !QFileInfo::exists(settings)) {
    try {
      SqliteDatabase::createPrivateFile(settings);
    } catch (const SqliteError& e) {
      throw Error(
          QStringLiteral("Não foi possível criar o banco de configurações \"%1\": a pasta de trabalho "
                         "\"%2\" não permite gravação (%3)")
              .arg(native(settings), native(dir.absolutePath()), e.cause()));
    }
  }

  std::unique_ptr<SqliteDatabase> db;
  try {
    db = std::make_unique<SqliteDatabase>(settings, key, SqliteDatabase::Mode::OpenExisting);
    // Read before anything is written, so that a file that does not decrypt is left untouched.
    db->exec(QStringLiteral("SELECT count(*) FROM sqlite_master;"));
    db->exec(kSchema);
    addLaterColumns(*db);
  } catch (const SqliteError& e) {
    throw Error(QStringLiteral("Não foi possível abrir o banco de configurações \"%1\": %2")
                    .arg(native(settings), describe(e)));
  }
  // From here on the database is usable even when a later step fails, so that a bad stored
  // value can still be corrected through the settings windows.
  m_db = std::move(db);

  if (firstStart && !QFileInfo::exists(companion)) {
    try {
      encryptFileInPlace(companion, key);
    } catch (const SqliteError& e) {
      throw Error(QStringLiteral("Não foi possível criar \"%1\": %2").arg(native(companion), describe(e)));
    }
  }
  // Opening the settings made them private; the companion is not opened, so it is done here.
  SqliteDatabase::keepPrivate(companion);

  std::unique_ptr<SqliteQuery> q;
  try {
    q = m_db->query(QStringLiteral("select * from partner"));
  } catch (const SqliteError& e) {
    throw Error(QStringLiteral("Não foi possível ler a aparência do banco de configurações \"%1\": %2")
                    .arg(native(settings), describe(e)));
  }
  const QString color = q->text(QStringLiteral("color"));
  if (trimControl(color).isEmpty()) {
    m_color = kDefaultColor;
  } else {
    try {
      m_color = colorFromText(color);
    } catch (const Error& e) {
      throw Error(QStringLiteral("Banco de configurações \"%1\", tabela partner: %2")
                      .arg(native(settings), e.message()));
    }
  }
  m_icon = q->text(QStringLiteral("base64"));
  m_logo = q->text(QStringLiteral("logo"));
}

SqliteDatabase& LocalSettings::db() {
  if (!m_db) {
    QString message = QStringLiteral("O banco de configurações não está aberto");
    if (!m_openError.isEmpty()) message += QStringLiteral(": ") + m_openError;
    throw Error(message);
  }
  return *m_db;
}

ConnectionSettings& LocalSettings::connection() {
  if (m_connection) return *m_connection;
  // Cached before reading: after a failed read the empty record is what later calls get.
  m_connection = std::make_unique<ConnectionSettings>();
  auto q = db().query(QStringLiteral("select * from conn"));
  ConnectionSettings read;
  read.id = qint32(q->integer(QStringLiteral("id")));
  read.port = q->text(QStringLiteral("port"));
  read.server = q->text(QStringLiteral("servername"));
  read.database = q->text(QStringLiteral("database"));
  read.username = q->text(QStringLiteral("username"));
  read.password = q->text(QStringLiteral("password"));
  read.domain = q->text(QStringLiteral("domain"));
  read.requireTls = q->integer(QStringLiteral("tls_required")) != 0;
  read.certificateFingerprint = q->text(QStringLiteral("tls_fingerprint"));
  *m_connection = read;
  return *m_connection;
}

void LocalSettings::saveConnection(const std::function<bool(ConnectionSettings&)>& edit) {
  ConnectionSettings& record = connection();
  if (!edit || !edit(record)) return;

  // Whatever happens below, the next connection() reads the stored row again.
  struct DropCached {
    std::unique_ptr<ConnectionSettings>& cached;
    ~DropCached() { cached.reset(); }
  } drop{m_connection};

  // An existing row is updated; the first save inserts it with id 1.
  const bool update = record.id != 0;
  db().prepare(update ? QStringLiteral("UPDATE conn SET port=:port,servername=:servername,database=:database,"
                                       "username=:username,password=:password,domain=:domain,"
                                       "tls_required=:tls,tls_fingerprint=:fingerprint WHERE id=:id;")
                      : QStringLiteral(
                            "INSERT INTO conn(id,port,servername,database,username,password,domain,"
                            "tls_required,tls_fingerprint) VALUES(:id,:port,:servername,:database,:username,"
                            ":password,:domain,:tls,:fingerprint);"))
      .bind(QStringLiteral(":id"), qint64(update ? record.id : 1))
      .bind(QStringLiteral(":port"), record.port)
      .bind(QStringLiteral(":servername"), record.server)
      .bind(QStringLiteral(":database"), record.database)
      .bind(QStringLiteral(":username"), record.username)
      .bind(QStringLiteral(":password"), record.password)
      .bind(QStringLiteral(":domain"), record.domain)
      .bind(QStringLiteral(":tls"), qint64(record.requireTls ? 1 : 0))
      .bind(QStringLiteral(":fingerprint"), record.certificateFingerprint)
      .execute();
}

void LocalSettings::saveAppearance() {
  SqliteDatabase& d = db();
  const qint64 rows = d.query(QStringLiteral("select count(0) from partner"))->integerAt(0);
  const QString sql =
      rows == 1 ? QStringLiteral("update partner set color=:color,base64=:base64,logo=:logo")
                : QStringLiteral("insert into partner (color,base64,logo)values(:color,:base64,:logo)");
  d.prepare(sql)
      .bind(QStringLiteral(":color"), colorToText(m_color))
      .bind(QStringLiteral(":base64"), m_icon)
      .bind(QStringLiteral(":logo"), m_logo)
      .execute();
}

std::unique_ptr<SqliteQuery> LocalSettings::query(const QString& sql) { return db().query(sql); }

}  // namespace impresso
