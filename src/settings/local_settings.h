#pragma once
// The local settings database: the remote connection record and the store's appearance, kept in
// an SQLCipher file in the working directory. Opened once at start-up; values are held in memory
// for the run and written only by saveConnection and saveAppearance.
#include <QString>
#include <functional>
#include <memory>

#include "settings/connection_settings.h"

namespace impresso {

class SqliteDatabase;
class SqliteQuery;

class LocalSettings {
 public:
  // The files, relative to the working directory.
  static constexpr const char* kSettingsFile = "settings.sdb";  // tables conn and partner
  static constexpr const char* kCompanionFile = "data.sdb";     // marks that set-up was done
  static constexpr const char* kLegacyFile = "data.DB";         // settings of an earlier release
  // Run on every opening.
  static const QString kSchema;

  LocalSettings();
  ~LocalSettings();
  LocalSettings(const LocalSettings&) = delete;
  LocalSettings& operator=(const LocalSettings&) = delete;

  // Opens the settings database in the working directory, doing the first-start and take-over
  // work, and reads the appearance. On failure throws Error: color stays 0 unless it was read,
  // icon and logo empty, and the database stays closed unless the file itself opened (a bad
  // appearance row can then be written over). Later reads of a closed database name the failure.
  void open();
  bool isOpen() const { return m_db != nullptr; }
  // Closes the database and forgets the cached record.
  void close();

  // The cached connection record, read on first use. Valid until the next saveConnection. A read
  // failure throws, and the empty record stays cached until the next saveConnection.
  ConnectionSettings& connection();
  // Hands the record to edit; when it returns true the record is stored (inserted with id 1
  // when its id is 0, updated otherwise). The cached record is dropped in any case after edit
  // returned true, also when storing fails.
  void saveConnection(const std::function<bool(ConnectionSettings&)>& edit);
  // Stores the colour, icon and logo in the partner table.
  void saveAppearance();

  quint32 color() const { return m_color; }
  void setColor(quint32 value) { m_color = value; }
  const QString& icon() const { return m_icon; }  // application icon file as Base64
  void setIcon(const QString& value) { m_icon = value; }
  const QString& logo() const { return m_logo; }  // logo PNG file as Base64
  void setLogo(const QString& value) { m_logo = value; }

  // Runs sql on the settings database and returns its rows; the caller owns the query.
  std::unique_ptr<SqliteQuery> query(const QString& sql);

 private:
  void openSteps();
  SqliteDatabase& db();

  std::unique_ptr<SqliteDatabase> m_db;
  std::unique_ptr<ConnectionSettings> m_connection;
  quint32 m_color = 0;
  QString m_icon;
  QString m_logo;
  QString m_openError;
};

// Encrypts a plain SQLite file under key, replacing it atomically with the encrypted copy; a
// missing file is created as an encrypted database without tables. A file that does not read as
// plain SQLite (already encrypted, or damaged) is left alone and throws Error.
void encryptFileInPlace(const QString& path, const QByteArray& key);

}  // namespace impresso
