// The local settings database on real SQLCipher files in a temporary working directory.
#include "settings/local_settings.h"

#include <build_config.h>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include "common/error.h"
#include "db/sqlite_database.h"
#include "settings/base64_file.h"
#include "settings/color_text.h"
#include "support/file_bytes.h"
#include "support/file_size_limit.h"
#include "support/temp_env.h"

namespace impresso {
namespace {

// Every store file is keyed with this build key. The tests never rely on its value. They check
// only that files open with it and that it never shows in a message.
const QByteArray kKey(build::kDbPassword);

using testsupport::readBytes;
using testsupport::writeBytes;

// The message open() fails with, or "(opened)".
QString openFailure(LocalSettings& settings) {
  // The outcome of open() becomes text, so a test can check the message and then go on using the
  // same half-opened object.
  try {
    settings.open();
  } catch (const Error& e) {
    return e.message();
  }
  return QStringLiteral("(opened)");
}

// Runs one statement on a plain (unkeyed) SQLite file through the bare C API; returns SQLite's
// result code and the first column of the first row, if any.
int plainSql(const QString& path, const char* sql, QString* first = nullptr) {
  // Because of SQLITE_OPEN_CREATE, a missing file is created as a plain, unkeyed database; the
  // tests make legacy files this way. On an encrypted file the first read fails, so callers
  // compare the result with SQLITE_NOTADB.
  sqlite3* db = nullptr;
  int rc =
      sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
  if (rc == SQLITE_OK) {
    sqlite3_stmt* st = nullptr;
    rc = sqlite3_prepare_v2(db, sql, -1, &st, nullptr);
    if (rc == SQLITE_OK) {
      rc = sqlite3_step(st);
      if (rc == SQLITE_ROW && first)
        *first = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
      // A row and a finished statement both count as success, so callers compare only with
      // SQLITE_OK.
      if (rc == SQLITE_ROW || rc == SQLITE_DONE) rc = SQLITE_OK;
    }
    // sqlite3_finalize and sqlite3_close accept a null handle. The connection is closed even when
    // opening failed, because SQLite can still hand back a handle that needs releasing.
    sqlite3_finalize(st);
  }
  sqlite3_close(db);
  return rc;
}

// OpenExisting turns a missing file into an error rather than a new empty database. The names are
// sorted so they can be compared with a fixed list.
QStringList tables(const QString& path, const QByteArray& key = kKey) {
  SqliteDatabase db(path, key, SqliteDatabase::Mode::OpenExisting);
  auto q = db.query(QStringLiteral("select name from sqlite_master where type='table' order by name"));
  QStringList names;
  // On an empty result eof() is true at once, so a database without tables gives an empty list.
  for (; !q->eof(); q->next()) names << q->text(QStringLiteral("name"));
  return names;
}

qint64 scalar(LocalSettings& s, const QString& sql) { return s.query(sql)->integerAt(0); }

// The callback fills every field and returns true, which asks saveConnection to write. The result
// reports whether the callback ran at all.
bool storeConnection(LocalSettings& s, const QString& server, const QString& user, const QString& password) {
  bool called = false;
  s.saveConnection([&](ConnectionSettings& c) {
    called = true;
    c.port = QStringLiteral("3306");
    c.server = server;
    c.database = QStringLiteral("loja");
    c.username = user;
    c.password = password;
    c.domain = QStringLiteral("loja.example");
    return true;
  });
  return called;
}

// LocalSettings takes no path and works in the current directory, as the /proc test shows, so each
// test runs inside its own work directory.
class LocalSettingsTest : public ::testing::Test {
 protected:
  QString file(const char* name) const { return m_workDir.filePath(QString::fromLatin1(name)); }
  // Only files are listed, sorted by name, so expected lists are written alphabetically.
  QStringList filesInDir() const { return QDir(m_workDir.path()).entryList(QDir::Files, QDir::Name); }

  testsupport::ScopedWorkDir m_workDir;
};

TEST_F(LocalSettingsTest, FirstStartInEmptyFolderCreatesBothFiles) {
  LocalSettings s;
  ASSERT_NO_THROW(s.open());
  EXPECT_TRUE(s.isOpen());

  // Only these two names: in particular none that carries the password.
  EXPECT_EQ(filesInDir(), (QStringList{QStringLiteral("data.sdb"), QStringLiteral("settings.sdb")}));

  // A fresh settings file holds exactly the conn and partner tables, and both are empty.
  EXPECT_EQ(tables(file("settings.sdb")), (QStringList{QStringLiteral("conn"), QStringLiteral("partner")}));
  EXPECT_EQ(scalar(s, QStringLiteral("select count(*) from conn")), 0);
  EXPECT_EQ(scalar(s, QStringLiteral("select count(*) from partner")), 0);

  // The companion is a real encrypted database without tables.
  EXPECT_GT(QFileInfo(file("data.sdb")).size(), 0);
  EXPECT_TRUE(tables(file("data.sdb")).isEmpty());
  // The companion has bytes but no tables, and plain SQLite cannot read it. It is therefore a
  // keyed database rather than an empty or plain file.
  EXPECT_EQ(plainSql(file("data.sdb"), "select count(*) from sqlite_master"), SQLITE_NOTADB);

  // With no partner row the appearance falls back to kDefaultColor and empty images. With no conn
  // row the record has id 0, the id the tests treat as never stored.
  EXPECT_EQ(s.color(), kDefaultColor);
  EXPECT_TRUE(s.icon().isEmpty());
  EXPECT_TRUE(s.logo().isEmpty());
  const ConnectionSettings& c = s.connection();
  EXPECT_EQ(c.id, 0);
  EXPECT_TRUE(c.port.isEmpty() && c.server.isEmpty() && c.database.isEmpty() && c.username.isEmpty() &&
              c.password.isEmpty() && c.domain.isEmpty());
}

TEST_F(LocalSettingsTest, FilesArePrivateToTheirUser) {
  // If stat fails the result is 0, so a missing file also fails the 0600 check.
  const auto mode = [](const QString& path) {
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? unsigned(st.st_mode & 0777) : 0u;
  };
  const QStringList files = {file("settings.sdb"), file("data.sdb")};
  {
    LocalSettings s;
    ASSERT_NO_THROW(s.open());
    for (const QString& f : files) EXPECT_EQ(mode(f), 0600u) << f.toStdString();
  }
  // Files an earlier release left readable by every account are tightened at the next start.
  for (const QString& f : files) ASSERT_EQ(::chmod(QFile::encodeName(f).constData(), 0644), 0);
  LocalSettings s;
  ASSERT_NO_THROW(s.open());
  for (const QString& f : files) EXPECT_EQ(mode(f), 0600u) << f.toStdString();
}

TEST_F(LocalSettingsTest, SchemaTextIsExact) {
  // kSchema is the first layout, without the TLS columns. The TLS migration test below uses it to
  // build a settings file of an earlier release.
  EXPECT_EQ(LocalSettings::kSchema.size(), 245);
  EXPECT_EQ(
      LocalSettings::kSchema,
      QStringLiteral("CREATE TABLE IF NOT EXISTS conn ( id integer PRIMARY KEY, port TEXT, servername TEXT, "
                     "database TEXT, username TEXT, password TEXT, domain TEXT ); CREATE TABLE IF NOT EXISTS "
                     "partner ( id integer PRIMARY KEY, color TEXT, logo TEXT, base64 TEXT ); "));
}

TEST_F(LocalSettingsTest, LaterStartKeepsCompanionAndStoredValues) {
  {
    LocalSettings s;
    ASSERT_NO_THROW(s.open());
    ASSERT_TRUE(
        storeConnection(s, QStringLiteral("db.example"), QStringLiteral("loja"), QStringLiteral("pw")));
    s.setColor(0x00123456);
    s.setIcon(QStringLiteral("aWNv"));
    s.setLogo(QStringLiteral("bG9nbw=="));
    s.saveAppearance();
  }
  // The companion's bytes are kept so the second start can be shown to leave them exactly as they
  // were.
  const QByteArray companion = readBytes(file("data.sdb"));
  ASSERT_FALSE(companion.isEmpty());

  LocalSettings s;
  ASSERT_NO_THROW(s.open());
  EXPECT_EQ(readBytes(file("data.sdb")), companion);
  EXPECT_EQ(s.color(), 0x00123456u);
  EXPECT_EQ(s.icon(), QStringLiteral("aWNv"));
  EXPECT_EQ(s.logo(), QStringLiteral("bG9nbw=="));
  // The first save stored the row with id 1, and a later open reads that row back.
  EXPECT_EQ(s.connection().id, 1);
  EXPECT_EQ(s.connection().server, QStringLiteral("db.example"));
  EXPECT_EQ(scalar(s, QStringLiteral("select count(*) from conn")), 1);
  EXPECT_EQ(scalar(s, QStringLiteral("select count(*) from partner")), 1);
}

TEST_F(LocalSettingsTest, LegacyFileIsEncryptedAndBecomesCompanion) {
  // This builds a plain legacy data.DB with one row. open() must encrypt it and rename it to
  // data.sdb.
  ASSERT_EQ(plainSql(file("data.DB"), "create table conn (id integer primary key, servername text)"),
            SQLITE_OK);
  ASSERT_EQ(plainSql(file("data.DB"), "insert into conn values (7, 'legacy.example')"), SQLITE_OK);

  LocalSettings s;
  ASSERT_NO_THROW(s.open());
  EXPECT_EQ(filesInDir(), (QStringList{QStringLiteral("data.sdb"), QStringLiteral("settings.sdb")}));

  // The legacy table moved, now encrypted; no temporary copy is left behind.
  EXPECT_EQ(plainSql(file("data.sdb"), "select count(*) from sqlite_master"), SQLITE_NOTADB);
  // The raw bytes must not contain the row's text, which proves the moved table is stored
  // encrypted rather than only renamed.
  EXPECT_FALSE(readBytes(file("data.sdb")).contains("legacy.example"));
  SqliteDatabase companion(file("data.sdb"), kKey, SqliteDatabase::Mode::OpenExisting);
  EXPECT_EQ(companion.query(QStringLiteral("select servername from conn where id=7"))->textAt(0),
            QStringLiteral("legacy.example"));

  // The settings file starts empty: the legacy rows are not read.
  EXPECT_EQ(s.connection().id, 0);
  EXPECT_EQ(scalar(s, QStringLiteral("select count(*) from conn")), 0);
}

TEST_F(LocalSettingsTest, AlreadyEncryptedLegacyFileIsRenamedUntouched) {
  {
    // No mode is given here, so the database is created; the file is then already keyed with kKey
    // before open() sees it.
    SqliteDatabase legacy(file("data.DB"), kKey);
    legacy.exec(QStringLiteral("create table t (x); insert into t values (1);"));
  }
  const QByteArray before = readBytes(file("data.DB"));

  LocalSettings s;
  ASSERT_NO_THROW(s.open());
  EXPECT_FALSE(QFile::exists(file("data.DB")));
  // An already-keyed legacy file is renamed byte for byte and not encrypted a second time.
  EXPECT_EQ(readBytes(file("data.sdb")), before);
  EXPECT_EQ(filesInDir(), (QStringList{QStringLiteral("data.sdb"), QStringLiteral("settings.sdb")}));
}

TEST_F(LocalSettingsTest, DeletingCompanionMakesNextStartAFirstStartAndKeepsSettings) {
  {
    LocalSettings s;
    ASSERT_NO_THROW(s.open());
    storeConnection(s, QStringLiteral("db.example"), QStringLiteral("loja"), QStringLiteral("pw"));
  }
  // Only the companion is removed. The stored connection must come back from settings.sdb while a
  // new empty companion is made.
  ASSERT_TRUE(QFile::remove(file("data.sdb")));

  LocalSettings s;
  ASSERT_NO_THROW(s.open());
  EXPECT_GT(QFileInfo(file("data.sdb")).size(), 0);
  EXPECT_TRUE(tables(file("data.sdb")).isEmpty());
  EXPECT_EQ(s.connection().id, 1);
  EXPECT_EQ(s.connection().server, QStringLiteral("db.example"));
}

TEST_F(LocalSettingsTest, SaveConnectionInsertsIdOneThenUpdatesIt) {
  LocalSettings s;
  ASSERT_NO_THROW(s.open());
  EXPECT_EQ(s.connection().id, 0);

  // Quotes and statement separators are stored as plain text.
  const QString hostile = QStringLiteral("x'; DROP TABLE conn; --");
  ASSERT_TRUE(storeConnection(s, QStringLiteral("first.example"), QStringLiteral("loja"), hostile));
  // The cached record still had id 0; the stored row's id shows that it was read again. (Comparing
  // addresses would not do: the new record may be allocated where the old one was.)
  const ConnectionSettings& first = s.connection();
  EXPECT_EQ(first.id, 1) << "a save drops the cached record";
  EXPECT_EQ(first.port, QStringLiteral("3306"));
  EXPECT_EQ(first.server, QStringLiteral("first.example"));
  EXPECT_EQ(first.database, QStringLiteral("loja"));
  EXPECT_EQ(first.username, QStringLiteral("loja"));
  EXPECT_EQ(first.password, hostile);
  EXPECT_EQ(first.domain, QStringLiteral("loja.example"));

  // A second save with the record now at id 1 updates that row instead of adding one, and the
  // non-ASCII password must read back intact.
  ASSERT_TRUE(storeConnection(s, QStringLiteral("second.example"), QStringLiteral("caixa"),
                              QStringLiteral("ç-senha")));
  EXPECT_EQ(scalar(s, QStringLiteral("select count(*) from conn")), 1);
  EXPECT_EQ(s.connection().id, 1);
  EXPECT_EQ(s.connection().server, QStringLiteral("second.example"));
  EXPECT_EQ(s.connection().username, QStringLiteral("caixa"));
  EXPECT_EQ(s.connection().password, QStringLiteral("ç-senha"));
}

// A settings file of an earlier release has no columns for the "TLS required" choice and the
// trusted certificate: it gets them, off and empty, and its stored connection stays as it was.
TEST_F(LocalSettingsTest, EarlierConnectionTableGainsTheTlsColumnsWithItsRowUntouched) {
  // A missing file is created as an empty keyed database, as the encrypt-in-place test shows. This
  // gives the folder the companion a released version leaves.
  encryptFileInPlace(file("data.sdb"), kKey);
  {
    SqliteDatabase earlier(file("settings.sdb"), kKey);
    // The earlier schema gives the conn table without the TLS columns; the row is then written by
    // column position.
    earlier.exec(LocalSettings::kSchema);
    earlier.exec(
        QStringLiteral("INSERT INTO conn VALUES (1, '3307', 'db.example', 'loja', 'caixa', 'pw', 'dom');"));
  }
  for (int start = 0; start < 2; ++start) {  // the second start finds the column in place
    SCOPED_TRACE(start);
    LocalSettings s;
    ASSERT_NO_THROW(s.open());
    // On both starts every earlier value must read back, and the new fields must read as off and
    // empty.
    const ConnectionSettings& c = s.connection();
    EXPECT_EQ(c.id, 1);
    EXPECT_EQ(QStringList({c.port, c.server, c.database, c.username, c.password, c.domain}),
              QStringList({"3307", "db.example", "loja", "caixa", "pw", "dom"}));
    EXPECT_FALSE(c.requireTls);
    EXPECT_EQ(c.certificateFingerprint, QString());
  }
  LocalSettings s;
  ASSERT_NO_THROW(s.open());
  // The new fields must be stored in the added columns without disturbing the columns that were
  // already there.
  s.saveConnection([](ConnectionSettings& c) {
    c.requireTls = true;
    c.certificateFingerprint = QStringLiteral("D1:7A:C0");
    return true;
  });
  EXPECT_TRUE(s.connection().requireTls);
  EXPECT_EQ(s.connection().certificateFingerprint, QStringLiteral("D1:7A:C0"));
  EXPECT_EQ(s.connection().server, QStringLiteral("db.example"));
}

// When the callback returns false, no row is written, but the cached record keeps the edit and the
// id stays 0 because nothing was stored.
TEST_F(LocalSettingsTest, SaveConnectionReturningFalseWritesNothingAndKeepsEdits) {
  LocalSettings s;
  ASSERT_NO_THROW(s.open());
  s.saveConnection([](ConnectionSettings& c) {
    c.server = QStringLiteral("edited.example");
    return false;
  });
  EXPECT_EQ(scalar(s, QStringLiteral("select count(*) from conn")), 0);
  EXPECT_EQ(s.connection().server, QStringLiteral("edited.example"));
  EXPECT_EQ(s.connection().id, 0);
}

TEST_F(LocalSettingsTest, FailedSaveConnectionStillDropsCachedRecord) {
  LocalSettings s;
  ASSERT_NO_THROW(s.open());
  EXPECT_EQ(s.connection().id, 0);
  // A row with id 1 the cache does not know about makes the insert fail.
  s.query(QStringLiteral("insert into conn(id, servername) values (1, 'stored')"));
  EXPECT_EQ(s.connection().id, 0) << "cached before the row existed";
  // The cached id 0 asks for an insert of id 1, which the stored row refuses.
  EXPECT_THROW(s.saveConnection([](ConnectionSettings& c) {
    c.server = QStringLiteral("lost edit");
    return true;
  }),
               Error);
  // After the failed insert the cache is dropped anyway. The next read shows the stored row, and
  // the edit is lost.
  EXPECT_EQ(s.connection().id, 1);
  EXPECT_EQ(s.connection().server, QStringLiteral("stored"));
}

TEST_F(LocalSettingsTest, SaveAppearanceInsertsUpdatesAndInsertsAgainOnSeveralRows) {
  {
    LocalSettings s;
    ASSERT_NO_THROW(s.open());
    // The first save inserts the partner row. The second save updates it and keeps the logo,
    // because setLogo was not called again.
    s.setColor(0x000000FF);
    s.setIcon(QStringLiteral("AAAA"));
    s.setLogo(QStringLiteral("BBBB"));
    s.saveAppearance();
    EXPECT_EQ(scalar(s, QStringLiteral("select count(*) from partner")), 1);

    s.setColor(0x00010203);
    s.setIcon(QStringLiteral("CCCC"));
    s.saveAppearance();
    EXPECT_EQ(scalar(s, QStringLiteral("select count(*) from partner")), 1);
    auto row = s.query(QStringLiteral("select * from partner"));
    // 0x00010203 has no name, so it is written as "$" and eight hex digits. The column named
    // "BASE64" finds base64, which shows that column names are matched without regard to case.
    EXPECT_EQ(row->text(QStringLiteral("color")), QStringLiteral("$00010203"));
    EXPECT_EQ(row->text(QStringLiteral("BASE64")), QStringLiteral("CCCC"));
    EXPECT_EQ(row->text(QStringLiteral("logo")), QStringLiteral("BBBB"));

    // With a second row present, a save appends a third row instead of updating; 0x00FF0000 is
    // stored under the name clBlue.
    s.query(QStringLiteral("insert into partner (color) values ('clLime')"));
    s.setColor(0x00FF0000);
    s.saveAppearance();
    EXPECT_EQ(scalar(s, QStringLiteral("select count(*) from partner")), 3);
    EXPECT_EQ(s.query(QStringLiteral("select color from partner order by id desc"))->textAt(0),
              QStringLiteral("clBlue"));
  }
  // The opening keeps reading the first row.
  LocalSettings s;
  ASSERT_NO_THROW(s.open());
  // The colour and icon come from the first row even though later rows exist.
  EXPECT_EQ(s.color(), 0x00010203u);
  EXPECT_EQ(s.icon(), QStringLiteral("CCCC"));
}

TEST_F(LocalSettingsTest, StoredColourTextIsReadBack) {
  struct Case {
    const char* stored;
    quint32 color;
  };
  // Blank or empty text falls back to the default, even though colorFromText rejects " " on its
  // own, so open() must handle blanks before parsing. "$00FF528B" is kDefaultColor written out;
  // "255" is read as decimal.
  const Case cases[] = {
      {" \t ", kDefaultColor},  // blanks only: the default
      {"", kDefaultColor},          {"clMoneyGreen", 0x00C0DCC0},
      {"$00FF528B", kDefaultColor}, {"255", 0x000000FF},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored);
    {
      // Each case writes its row in one object and reopens in a fresh one, because the colour is
      // read only by open().
      LocalSettings s;
      ASSERT_NO_THROW(s.open());
      s.query(QStringLiteral("delete from partner"));
      auto st =
          QStringLiteral("insert into partner (color) values ('%1')").arg(QString::fromLatin1(c.stored));
      s.query(st);
    }
    LocalSettings s;
    ASSERT_NO_THROW(s.open());
    EXPECT_EQ(s.color(), c.color);
  }
}

TEST_F(LocalSettingsTest, BadColourTextIsReportedAndCanBeRepaired) {
  {
    LocalSettings s;
    ASSERT_NO_THROW(s.open());
    // The row's icon and logo are valid, but open() takes none of them once the colour is
    // rejected: colour stays 0 and both images stay empty.
    s.query(QStringLiteral("insert into partner (color, base64, logo) values ('azul', 'aWNv', 'bG9nbw==')"));
  }
  LocalSettings s;
  const QString failure = openFailure(s);
  EXPECT_TRUE(failure.contains(QStringLiteral("\"azul\" não é uma cor válida"))) << failure.toStdString();
  EXPECT_EQ(s.color(), 0u);
  EXPECT_TRUE(s.icon().isEmpty());
  EXPECT_TRUE(s.logo().isEmpty());

  // The file itself opened, so the appearance window can store a good colour again.
  s.setColor(kDefaultColor);
  s.saveAppearance();
  LocalSettings again;
  ASSERT_NO_THROW(again.open());
  EXPECT_EQ(again.color(), kDefaultColor);
}

TEST_F(LocalSettingsTest, FileThatDoesNotDecryptIsReportedAndLeftUntouched) {
  QByteArray otherKey;
  {
    // A file keyed with a different key is built and its bytes kept; the file is then removed so
    // only the bytes are used.
    SqliteDatabase other(file("other.sdb"), QByteArrayLiteral("outra senha"));
    other.exec(QStringLiteral("create table conn (id integer primary key); insert into conn values (1);"));
  }
  otherKey = readBytes(file("other.sdb"));
  QFile::remove(file("other.sdb"));

  QByteArray plain;
  ASSERT_EQ(plainSql(file("plain.db"), "create table conn (id integer primary key)"), SQLITE_OK);
  plain = readBytes(file("plain.db"));
  QFile::remove(file("plain.db"));

  QByteArray good;
  {
    LocalSettings s;
    ASSERT_NO_THROW(s.open());
    storeConnection(s, QStringLiteral("db.example"), QStringLiteral("loja"), QStringLiteral("pw"));
  }
  good = readBytes(file("settings.sdb"));
  ASSERT_GE(good.size(), 2048);
  QByteArray flipped = good;
  flipped[100] = char(flipped[100] ^ 0x5A);  // inside page 1: its authentication code no longer matches

  QByteArray garbage(4096, '\0');
  // The pattern is fixed, so this "garbage" case is the same on every run.
  for (int i = 0; i < garbage.size(); ++i) garbage[i] = char((i * 131 + 7) % 251);

  const struct {
    const char* name;
    QByteArray bytes;
  } cases[] = {
      {"another key", otherKey}, {"plain SQLite", plain}, {"damaged page", flipped}, {"garbage", garbage}};

  // Each case writes bad bytes over settings.sdb. open() must fail with the native path and
  // SQLite's message, must not show the key, and must not write to the file.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    writeBytes(file("settings.sdb"), c.bytes);
    LocalSettings s;
    const QString failure = openFailure(s);
    EXPECT_FALSE(s.isOpen());
    EXPECT_TRUE(failure.contains(QDir::toNativeSeparators(file("settings.sdb")))) << failure.toStdString();
    EXPECT_TRUE(failure.contains(QStringLiteral("file is encrypted or is not a database")))
        << failure.toStdString();
    EXPECT_FALSE(failure.contains(QString::fromUtf8(kKey)));
    EXPECT_EQ(readBytes(file("settings.sdb")), c.bytes);
    EXPECT_EQ(s.color(), 0u);

    // The first read of the record fails; the empty record then stays cached.
    EXPECT_THROW(s.connection(), Error);
    EXPECT_EQ(s.connection().id, 0);
    // Every later access throws, and the bytes are checked again to show that none of these calls
    // wrote.
    EXPECT_THROW(s.saveAppearance(), Error);
    EXPECT_THROW(s.query(QStringLiteral("select 1")), Error);
    EXPECT_EQ(readBytes(file("settings.sdb")), c.bytes);
  }
}

TEST_F(LocalSettingsTest, UnwritableWorkingDirectoryGivesClearError) {
  // /proc refuses new files even to root.
  ASSERT_TRUE(QDir::setCurrent(QStringLiteral("/proc")));
  LocalSettings s;
  const QString failure = openFailure(s);
  // The working directory is restored right after open() and before any check, so the later checks
  // and the fixture's teardown run from the work directory again.
  QDir::setCurrent(m_workDir.path());
  EXPECT_TRUE(failure.contains(QStringLiteral("\"/proc\" não permite gravação"))) << failure.toStdString();
  EXPECT_TRUE(failure.contains(QStringLiteral("settings.sdb")));
  // open() failed before any file was opened, so reading the record still throws.
  EXPECT_THROW(s.connection(), Error);
}

// In a shared folder another user may plant a link, dangling or not, where a store file goes: no
// file is created or written through it, and the message says what is in the way.
TEST_F(LocalSettingsTest, LinksInPlaceOfItsFilesAreRefusedNotFollowed) {
  // The cases cover a dangling link and a link to an existing file for settings.sdb, and a
  // dangling link for the companion and for the settings journal's name.
  const struct {
    const char* name;
    bool targetExists;
  } cases[] = {
      {"settings.sdb", false}, {"settings.sdb", true}, {"data.sdb", false}, {"settings.sdb-journal", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The previous case's successful open left files behind, so each case starts from an empty
    // folder.
    for (const QString& f : filesInDir()) ASSERT_TRUE(QFile::remove(file(f.toLatin1().constData())));
    QTemporaryDir elsewhere;
    const QString target = elsewhere.filePath(QStringLiteral("planted"));
    if (c.targetExists) writeBytes(target, "someone else's file");
    ASSERT_TRUE(QFile::link(target, file(c.name)));

    LocalSettings s;
    const QString failure = openFailure(s);
    EXPECT_TRUE(failure.contains(QStringLiteral("é um link simbólico"))) << failure.toStdString();
    EXPECT_TRUE(failure.contains(QString::fromLatin1(c.name))) << failure.toStdString();
    // An existing target keeps its contents and a dangling target is not created, which proves the
    // link was never followed.
    if (c.targetExists)
      EXPECT_EQ(readBytes(target), "someone else's file");
    else
      EXPECT_FALSE(QFileInfo::exists(target));

    // Once the link is gone the folder starts as usual.
    ASSERT_TRUE(QFile::remove(file(c.name)));
    LocalSettings clean;
    EXPECT_NO_THROW(clean.open());
  }
}

TEST_F(LocalSettingsTest, SettingsFileIsUnreadableWithoutTheKey) {
  const QString server = QStringLiteral("servidor-secreto.example");
  const QString user = QStringLiteral("usuario_secreto");
  const QString password = QStringLiteral("SenhaSecreta#42");
  {
    LocalSettings s;
    ASSERT_NO_THROW(s.open());
    storeConnection(s, server, user, password);
  }
  const QByteArray bytes = readBytes(file("settings.sdb"));
  ASSERT_FALSE(bytes.isEmpty());
  // Each secret is searched for as both UTF-8 and UTF-16 bytes, so neither encoding may appear in
  // clear.
  for (const QString& secret : {server, user, password}) {
    EXPECT_FALSE(bytes.contains(secret.toUtf8())) << secret.toStdString();
    EXPECT_FALSE(
        bytes.contains(QByteArray(reinterpret_cast<const char*>(secret.utf16()), secret.size() * 2)));
  }
  // A plain SQLite file begins with this header text, so its absence is a quick sign that the
  // whole file is encrypted.
  EXPECT_FALSE(bytes.startsWith("SQLite format 3"));
  EXPECT_EQ(plainSql(file("settings.sdb"), "select count(*) from conn"), SQLITE_NOTADB);

  // A technician's stock sqlcipher tool opens it with the key (given on stdin, never as an argument).
  const QString tool = QStandardPaths::findExecutable(QStringLiteral("sqlcipher"));
  ASSERT_FALSE(tool.isEmpty()) << "the sqlcipher command-line tool is needed";
  const auto runTool = [&](const QByteArray& script) {
    QProcess p;
    p.start(tool, {file("settings.sdb")});
    EXPECT_TRUE(p.waitForStarted());
    p.write(script);
    p.closeWriteChannel();
    EXPECT_TRUE(p.waitForFinished(60000));
    return std::make_pair(p.exitCode(), p.readAllStandardOutput().trimmed());
  };
  // The key goes into SQL with each single quote doubled. It reaches the tool on stdin, so it
  // never shows in the process's argument list.
  QByteArray pragma = "PRAGMA key = '" + QByteArray(kKey).replace("'", "''") + "';\n";
  const auto withKey =
      runTool(pragma + "SELECT servername || '|' || username || '|' || password FROM conn;\n");
  EXPECT_EQ(withKey.first, 0);
  EXPECT_EQ(withKey.second, (server + u'|' + user + u'|' + password).toUtf8());
  const auto withoutKey = runTool("SELECT servername FROM conn;\n");
  // Without the key the tool must exit with a failure and print none of the stored text.
  EXPECT_NE(withoutKey.first, 0);
  EXPECT_FALSE(withoutKey.second.contains(server.toUtf8()));
}

TEST_F(LocalSettingsTest, EncryptInPlaceTakesAnyKeyTextAndCreatesMissingFiles) {
  // The key holds a quote, a semicolon and double quotes, so encryptFileInPlace must take the key
  // as data and not as SQL text.
  const QByteArray key = QByteArrayLiteral("it's; a \"key\"");
  ASSERT_EQ(plainSql(file("plain.db"), "create table t (x text)"), SQLITE_OK);
  ASSERT_EQ(plainSql(file("plain.db"), "insert into t values ('kept')"), SQLITE_OK);
  encryptFileInPlace(file("plain.db"), key);
  EXPECT_EQ(plainSql(file("plain.db"), "select count(*) from t"), SQLITE_NOTADB);
  SqliteDatabase db(file("plain.db"), key, SqliteDatabase::Mode::OpenExisting);
  EXPECT_EQ(db.query(QStringLiteral("select x from t"))->text(QStringLiteral("X")), QStringLiteral("kept"));

  // A second pass finds an encrypted file: an error, and the file stays as it is.
  const QByteArray encrypted = readBytes(file("plain.db"));
  // A second pass over an encrypted file is an error, and the file's bytes must stay exactly as
  // they were.
  EXPECT_THROW(encryptFileInPlace(file("plain.db"), key), Error);
  EXPECT_EQ(readBytes(file("plain.db")), encrypted);

  // A missing file is created as a keyed database with no tables. The final listing shows that no
  // temporary file is left behind.
  encryptFileInPlace(file("new.db"), key);
  EXPECT_GT(QFileInfo(file("new.db")).size(), 0);
  EXPECT_TRUE(tables(file("new.db"), key).isEmpty());
  EXPECT_EQ(filesInDir(), (QStringList{QStringLiteral("new.db"), QStringLiteral("plain.db")}));
}

TEST_F(LocalSettingsTest, QueriesReadColumnsByNameAndReportErrors) {
  LocalSettings s;
  ASSERT_NO_THROW(s.open());
  auto q = s.query(QStringLiteral("select 5 as n, '12' as t, null as z, 'abc' as w"));
  ASSERT_FALSE(q->eof());
  // Column names are matched without regard to case; integer() converts the text "12" and reads
  // NULL as 0.
  EXPECT_EQ(q->integer(QStringLiteral("N")), 5);
  EXPECT_EQ(q->text(QStringLiteral("n")), QStringLiteral("5"));
  EXPECT_EQ(q->integer(QStringLiteral("t")), 12);
  EXPECT_TRUE(q->isNull(QStringLiteral("z")));
  EXPECT_EQ(q->text(QStringLiteral("z")), QString());
  EXPECT_EQ(q->integer(QStringLiteral("z")), 0);
  // Text that is not a number, such as 'abc', is refused by integer() rather than read as 0, and
  // an unknown column name throws.
  EXPECT_THROW(q->integer(QStringLiteral("w")), Error);
  EXPECT_THROW(q->text(QStringLiteral("missing")), Error);
  q->next();
  EXPECT_TRUE(q->eof());
  EXPECT_EQ(q->text(QStringLiteral("w")), QString()) << "past the last row every column reads as NULL";

  try {
    s.query(QStringLiteral("select * from nowhere"));
    FAIL() << "expected an error";
  } catch (const Error& e) {
    // The error names the settings file and carries SQLite's own message.
    EXPECT_TRUE(e.message().contains(QStringLiteral("settings.sdb")));
    EXPECT_TRUE(e.message().contains(QStringLiteral("no such table: nowhere")));
  }
  // Text with two statements is refused rather than only its first statement being run.
  EXPECT_THROW(s.query(QStringLiteral("select 1; select 2")), Error);
}

// --- colour text ---

TEST(ColorText, WritesNamesOrEightHexDigits) {
  // Colours with a name are written as that name, and all other colours as "$" plus eight
  // uppercase hex digits, top byte included. Some values with a non-zero top byte also have names.
  EXPECT_EQ(colorToText(kDefaultColor), QStringLiteral("$00FF528B"));
  EXPECT_EQ(colorToText(0x00000000), QStringLiteral("clBlack"));
  EXPECT_EQ(colorToText(0x00A4A0A0), QStringLiteral("clMedGray"));
  EXPECT_EQ(colorToText(0xFF00000F), QStringLiteral("clBtnFace"));
  EXPECT_EQ(colorToText(0x1FFFFFFF), QStringLiteral("clNone"));
  EXPECT_EQ(colorToText(0x00ABCDEF), QStringLiteral("$00ABCDEF"));
  EXPECT_EQ(colorToText(0x00000001), QStringLiteral("$00000001"));
}

TEST(ColorText, NamedColoursRoundTrip) {
  const struct {
    const char* name;
    quint32 value;
  } named[] = {{"clBlack", 0x00000000}, {"clMaroon", 0x00000080},     {"clGreen", 0x00008000},
               {"clOlive", 0x00008080}, {"clNavy", 0x00800000},       {"clPurple", 0x00800080},
               {"clTeal", 0x00808000},  {"clGray", 0x00808080},       {"clSilver", 0x00C0C0C0},
               {"clRed", 0x000000FF},   {"clLime", 0x0000FF00},       {"clYellow", 0x0000FFFF},
               {"clBlue", 0x00FF0000},  {"clFuchsia", 0x00FF00FF},    {"clAqua", 0x00FFFF00},
               {"clWhite", 0x00FFFFFF}, {"clMoneyGreen", 0x00C0DCC0}, {"clSkyBlue", 0x00F0CAA6},
               {"clCream", 0x00F0FBFF}, {"clMedGray", 0x00A4A0A0}};
  // Each name must give back its value and each value its name, so the table reads the same in
  // both directions.
  for (const auto& c : named) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(colorToText(c.value), QString::fromLatin1(c.name));
    EXPECT_EQ(colorFromText(QString::fromLatin1(c.name)), c.value);
  }
}

TEST(ColorText, ReadsNamesHexAndDecimalAndRejectsTheRest) {
  // Names and hex digits are read without regard to case, and hex may have fewer than eight
  // digits.
  EXPECT_EQ(colorFromText(QStringLiteral("clred")), 0x000000FFu);
  EXPECT_EQ(colorFromText(QStringLiteral("$00ff528b")), kDefaultColor);
  EXPECT_EQ(colorFromText(QStringLiteral("$FF")), 0xFFu);
  EXPECT_EQ(colorFromText(QStringLiteral("$FF00000F")), 0xFF00000Fu);
  EXPECT_EQ(colorFromText(QStringLiteral("16732811")), kDefaultColor);
  // Decimal text is wrapped into 32 bits: -16777201 + 2^32 = 4278190095 = 0xFF00000F, so the
  // accepted range runs from -2^31 to 2^32-1.
  EXPECT_EQ(colorFromText(QStringLiteral("-16777201")), 0xFF00000Fu);
  EXPECT_EQ(colorFromText(QStringLiteral("4294967295")), 0xFFFFFFFFu);

  // This rejects surrounding blanks, a bare "$", a non-hex digit, nine hex digits, 2^32 and
  // anything below -2^31, and also "#", "0x", lone signs and fractions.
  for (const char* bad : {"", " ", "clRed ", " clRed", "azul", "$", "$G0", "$100000000", "4294967296", "12a",
                          "#FF0000", "0x10", "+", "-", "-2147483649", "1.5"}) {
    SCOPED_TRACE(bad);
    EXPECT_THROW(colorFromText(QString::fromLatin1(bad)), Error);
  }
}

// --- Base64 files ---

TEST(Base64File, RoundTripsBytesAsOneLineOfStandardBase64) {
  testsupport::ScopedWorkDir m_workDir;
  // A missing file reads as an empty string, not as an error.
  EXPECT_EQ(fileToBase64(m_workDir.filePath(QStringLiteral("missing.png"))), QString());

  QByteArray bytes;
  // 768 bytes cover every byte value three times; the text must be the standard encoding on a
  // single line.
  for (int i = 0; i < 256 * 3; ++i) bytes.append(char(i % 256));
  writeBytes(m_workDir.filePath(QStringLiteral("in.bin")), bytes);
  const QString text = fileToBase64(m_workDir.filePath(QStringLiteral("in.bin")));
  EXPECT_FALSE(text.contains(u'\n'));
  EXPECT_FALSE(text.contains(u'\r'));
  EXPECT_EQ(text, QString::fromLatin1(bytes.toBase64()));

  // The target starts with longer contents, so the exact comparison shows the old bytes are
  // replaced and none are left at the end.
  writeBytes(m_workDir.filePath(QStringLiteral("out.bin")), "old contents that are longer");
  base64ToFile(text, m_workDir.filePath(QStringLiteral("out.bin")));
  EXPECT_EQ(readBytes(m_workDir.filePath(QStringLiteral("out.bin"))), bytes);

  writeBytes(m_workDir.filePath(QStringLiteral("man.txt")), "Man");
  // "Man" gives "TWFu", a known standard example; an empty file gives an empty string.
  EXPECT_EQ(fileToBase64(m_workDir.filePath(QStringLiteral("man.txt"))), QStringLiteral("TWFu"));
  writeBytes(m_workDir.filePath(QStringLiteral("empty")), QByteArray());
  EXPECT_EQ(fileToBase64(m_workDir.filePath(QStringLiteral("empty"))), QString());
}

TEST(Base64File, AcceptsLineBreaksAndRejectsBadTextWithoutTouchingTheFile) {
  testsupport::ScopedWorkDir m_workDir;
  const QString out = m_workDir.filePath(QStringLiteral("ico.ico"));
  // Line breaks inside the text are skipped, so "SGVs" and "bG8=" join into "Hello".
  base64ToFile(QStringLiteral("SGVs\r\nbG8="), out);
  EXPECT_EQ(readBytes(out), QByteArray("Hello"));

  for (const char* bad : {"SGV$bG8=", "SGVsbG8=!", "é"}) {
    SCOPED_TRACE(bad);
    // Each bad text throws before anything is written, so the earlier "Hello" must survive.
    EXPECT_THROW(base64ToFile(QString::fromUtf8(bad), out), Error);
    EXPECT_EQ(readBytes(out), QByteArray("Hello"));
  }
  EXPECT_THROW(base64ToFile(QStringLiteral("SGVsbG8="), m_workDir.filePath(QStringLiteral("no/such/dir/x"))),
               Error);

  // A file that does not fit on the disk.
  const QString big = QString::fromLatin1(QByteArray(64 * 1024, 'x').toBase64());
  // The 64 KiB image cannot fit under a 4096-byte file size limit. The write fails with the
  // Portuguese message, and the old contents are kept whole.
  const QString outcome = testsupport::underFileSizeLimit(4096, [&] { base64ToFile(big, out); });
  EXPECT_TRUE(outcome.startsWith(QStringLiteral("Não foi possível gravar"))) << outcome.toStdString();
  EXPECT_EQ(readBytes(out), QByteArray("Hello"));
}

}  // namespace
}  // namespace impresso
